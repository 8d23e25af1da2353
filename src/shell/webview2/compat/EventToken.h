#pragma once
// WebView2.h includes this Windows SDK header, which mingw-w64 does not ship.
// It declares only the token that event subscriptions hand back.

typedef struct EventRegistrationToken {
  __int64 value;
} EventRegistrationToken;
