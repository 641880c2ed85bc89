target_link_libraries(bench_bridges_fish PRIVATE quenla_bridges Qt6::Core QCoro6::Core)
