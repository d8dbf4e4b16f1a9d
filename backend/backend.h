#pragma once
// The backend client: everything other parts of the game use, in one include.
//   reference.h      References, envelopes, JSON and text utilities (pure)
//   rest.h           the root object and signed-in user, request objects, publication
//   database.h       the realtime database over REST
//   auth.h           sign-in, tokens and the cloud-function calls
//   native_facade.h  native service wrappers, debug texts, iOS start-up
//   storage.h        picture storage over REST (desktop)
//   conditional.h    a read with the ETag and a write with if-match
//   backoff.h        growing pauses after failures; heartbeats that back off
//   replies.h        results delivered to the objects that subscribed to their event

#include "backend/auth.h"
#include "backend/backoff.h"
#include "backend/conditional.h"
#include "backend/database.h"
#include "backend/native_facade.h"
#include "backend/reference.h"
#include "backend/replies.h"
#include "backend/rest.h"
#include "backend/storage.h"
