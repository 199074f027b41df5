#pragma once

// The handler that tests put in place of a modal desktop dialog, one per handler type; while it
// is empty the real dialog opens.
template <class Handler> Handler& DialogReplacement() {
    static Handler handler;
    return handler;
}
