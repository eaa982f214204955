# Files come from the platform layer, which each target registers with ExePlatformInstall;
# the tabards are drawn on the Direct3D 9 back end.
target_link_libraries(${n} PRIVATE dm_Exe dm_Dx9)
