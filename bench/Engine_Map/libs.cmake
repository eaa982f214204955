# The world frame draws through the Direct3D 9 back end and waits for OpenGL's rasterising.
if(n STREQUAL "bench_world")
  target_link_libraries(${n} PRIVATE dm_Dx9 GL)
endif()
