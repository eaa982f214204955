// The agent model's game connection: the connection on which the agent model and its lag
// tracker send their messages.
#pragma once

struct MsgConn;

// Called with the connection when the game handshake completes, with null when it goes.
void AgSetConnection(MsgConn* conn);
MsgConn* AgGetConnection();
