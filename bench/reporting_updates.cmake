target_link_libraries(bench_reporting_updates PRIVATE quenla_reporting quenla_foundation Qt6::Core
                      Qt6::Network QCoro6::Core)
