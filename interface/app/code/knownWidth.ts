// Answers a splitter group's first read of its box with the width its pane last laid out.
//
// The diff columns' group reads its element's box as it mounts, only to turn pixel sizes into
// percentages; the columns' sizes are percentages already. Read while the pane is half built,
// that box cost a style and layout of the new pane before its first rows were even made (4-9 ms
// in the desktop window), work the frame does anyway with the rows in. With a width already
// known, the first read is answered from it; every later read (a drag of the handle) is the
// element's own.
import type { Directive } from 'vue'

type Answer = () => DOMRect

/** `v-known-width="width"`: the width in pixels, or 0 when none is known yet. */
export const vKnownWidth: Directive<HTMLElement, number> = {
  beforeMount(el, { value }) {
    if (!(value > 0) || typeof DOMRect !== 'function') return
    const answer: Answer = () => {
      forget(el)
      return new DOMRect(0, 0, value, 0)
    }
    Object.defineProperty(el, 'getBoundingClientRect', { value: answer, configurable: true, writable: true })
  },
  // the group reads its box in the render that mounts it, before this hook: an answer it did
  // not take would be a wrong one later
  mounted: forget,
}

function forget(el: HTMLElement): void {
  if (Object.prototype.hasOwnProperty.call(el, 'getBoundingClientRect')) delete (el as { getBoundingClientRect?: Answer }).getBoundingClientRect
}
