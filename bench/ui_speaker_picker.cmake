target_link_libraries(bench_ui_speaker_picker PRIVATE quenla_ui_speakers quenla_ui_voicepicker
                      quenla_workspace_speakers quenla_workspace quenla_engine quenla_voices_community
                      Qt6::Widgets Qt6::Network)
