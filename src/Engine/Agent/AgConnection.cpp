// The agent model's game connection.
#include "Engine/Agent/AgConnection.h"

namespace {

MsgConn* s_conn;

}  // namespace

void AgSetConnection(MsgConn* conn) { s_conn = conn; }

MsgConn* AgGetConnection() { return s_conn; }
