// Moving the keys to something that is still on its way (a diff being read, a commit's files):
// focus goes to it as soon as `find` answers it, and the wait ends unfocused when the user has
// moved on (`wanted` stops holding).
import { nextTick, watch, type WatchSource } from 'vue'

export function focusWhenShown(
  sources: WatchSource[], find: () => HTMLElement | null | undefined, wanted: () => boolean,
): void {
  let done = false
  const attempt = (): void => {
    if (done) return
    if (!wanted()) {
      done = true
    } else {
      const element = find()
      if (!element) return
      element.focus()
      done = true
    }
    stop()
  }
  const stop = watch(sources, attempt, { flush: 'post' })
  void nextTick(attempt)
}
