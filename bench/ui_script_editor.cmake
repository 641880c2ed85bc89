target_link_libraries(bench_ui_script_editor PRIVATE quenla_ui_script quenla_workspace_script
                      quenla_workspace_projects quenla_projects quenla_domain quenla_foundation
                      Qt6::Widgets)
