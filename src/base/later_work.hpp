// Whether this process stays to answer more calls. Work whose only use is to make a later call
// faster (an order walked ahead for the pages after this one) is wasted in a process that
// answers one call and ends, and its git runs compete with the answer's own.
#pragma once

namespace later_work {

// Said once at start by a host that answers one call and ends.
void none_wanted();

// False after none_wanted().
bool wanted();

}  // namespace later_work
