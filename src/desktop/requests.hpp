// Requests from a window's page: the script-message handler "velmor" that hands each request
// to the bridge and sends its answer back as the message's reply, on the main thread; and
// requests posted to the invoke address of the application's scheme, whose answers go back
// as the bytes of a response, a long one deflated. The message's reply is a value the web
// view copies through its own JSON reader and structured clone: for an answer of megabytes,
// seconds of work where the response's bytes take milliseconds.
#pragma once

#include "desktop/windows.hpp"

typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;

namespace desktop {

// Installs the handler in the window's content manager.
void handle_requests(Window* window);

// Answers a request posted to the scheme's invoke address by the page of one of `windows`.
void answer_posted(Windows& windows, WebKitURISchemeRequest* request);

}  // namespace desktop
