target_link_libraries(bench_ui_queue PRIVATE quenla_ui_queue quenla_workspace_queue quenla_queue
                      quenla_engine quenla_bridges quenla_audio quenla_workspace_voicelibrary
                      quenla_voices_community Qt6::Widgets QCoro6::Core)
