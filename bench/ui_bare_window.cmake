target_link_libraries(bench_ui_bare_window PRIVATE Qt6::Widgets)
