target_link_libraries(bench_ui_speaker_picker PRIVATE quenla_ui_speakers quenla_ui_voicepicker
                      quenla_workspace_speakers quenla_workspace quenla_engine Qt6::Widgets)
