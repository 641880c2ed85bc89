target_link_libraries(bench_ui_clipboard_holder PRIVATE Qt6::Gui)
