target_link_libraries(bench_timeline_import PRIVATE quenla_workspace_timeline
                      quenla_workspace_projects quenla_workspace quenla_timeline quenla_projects
                      Qt6::Gui QCoro6::Core)
