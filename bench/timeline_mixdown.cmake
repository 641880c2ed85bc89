target_link_libraries(bench_timeline_mixdown PRIVATE quenla_timeline Qt6::Core QCoro6::Core)
