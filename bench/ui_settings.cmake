target_link_libraries(bench_ui_settings PRIVATE quenla_ui_settings quenla_ui_shell
                      quenla_workspace_settings quenla_engine quenla_reporting Qt6::Widgets
                      Qt6::Network QCoro6::Core)
