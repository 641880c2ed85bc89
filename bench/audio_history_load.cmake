target_link_libraries(bench_audio_history_load PRIVATE quenla_audio Qt6::Core)
target_link_options(bench_audio_history_load PRIVATE -Wl,--as-needed)
