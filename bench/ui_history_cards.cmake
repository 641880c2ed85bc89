target_link_libraries(bench_ui_history_cards PRIVATE quenla_ui_history quenla_workspace_history
                      quenla_audio Qt6::Widgets)
