# The whole interface as the client starts it: the client's own start-up services, the
# interface shell with every window family, the store, and the Direct3D 9 back end over the
# runtime stand-in; files come from the platform layer.
target_link_libraries(${n} PRIVATE dm_Client dm_Ui dm_Gm_Store dm_Exe dm_Dx9)
