# Files come from the platform layer, which each target registers with ExePlatformInstall.
target_link_libraries(${n} PRIVATE dm_Exe)
