target_link_libraries(bench_ui_onboarding_flow PRIVATE quenla_onboarding quenla_ui_onboarding quenla_engine quenla_audio
                                                       QCoro6::Core Qt6::Widgets Qt6::Test)
add_dependencies(bench_ui_onboarding_flow quenla_resources)
