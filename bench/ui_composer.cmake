target_link_libraries(bench_ui_composer PRIVATE quenla_ui_composer quenla_workspace_voicelibrary
                      quenla_voices_community quenla_workspace Qt6::Widgets)
