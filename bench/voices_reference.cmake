target_link_libraries(bench_voices_reference PRIVATE quenla_voices Qt6::Core)
