// The agent model's game connection.
#include "Engine/Agent/AgConnection.h"

static MsgConn* s_conn;

void AgSetConnection(MsgConn* conn) { s_conn = conn; }

MsgConn* AgGetConnection() { return s_conn; }
