target_link_libraries(bench_projects_editor PRIVATE quenla_ui_projects_editor
                      quenla_workspace_projects_editor quenla_workspace quenla_engine quenla_projects
                      quenla_projects_production quenla_bridges quenla_workspace_voicelibrary
                      quenla_voices_community quenla_ui_design Qt6::Widgets Qt6::Test QCoro6::Core)
