# Files, response files and the report mail's socket come from the platform layer, which
# each target registers with ExePlatformInstall.
target_link_libraries(${n} PRIVATE dm_Exe)
