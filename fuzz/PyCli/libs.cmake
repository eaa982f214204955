# The targets' event context loads the preferences.
target_link_libraries(${n} PRIVATE dm_Pr)
