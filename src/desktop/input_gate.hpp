// Feeds every web view of the process its keys and pointer events in the order they came from
// the display server (input_order.hpp says why): the process's GDK event handler, in front of
// GTK's own. Installed once, after GTK has started; lives until the process ends.
#pragma once

namespace desktop {

void keep_input_in_order();

}  // namespace desktop
