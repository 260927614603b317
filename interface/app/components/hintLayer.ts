// The page's one hint: every `Hint` tells this layer when the pointer rests on its element or
// the keyboard brings focus to it, and the page's `HintLayer` shows that hint's text beside the
// element. A tooltip's components around every hinted button cost a window's start tens of
// milliseconds for text that shows one at a time.
import { defineComponent, onBeforeUnmount, shallowReactive, watchEffect } from 'vue'
import { injectTooltipProviderContext, injectTooltipRootContext } from 'reka-ui'
import { focusMovedByKeys } from './focusByKeys'

export type HintSide = 'top' | 'bottom' | 'left' | 'right'

/** What a hint shows; read while it is shown, so a change of text shows at once. */
export interface HintContent {
  readonly text: string
  readonly shortcut: string | null
  readonly side: HintSide
  readonly detail: string
}

/** One hinted element's hint: its content and the delay of the page part it is in. */
export interface HintSource {
  readonly content: HintContent
  readonly delay: number
}

export const hintLayer = shallowReactive({
  /** The hint the layer holds (shown or waiting for its delay), and its element. */
  source: null as HintSource | null,
  anchor: null as HTMLElement | null,
  open: false,
  /** Counts the elements held, so each gets content built for it (its own described text). */
  serial: 0,
  /** The id of the shown text, which the held element is described by. */
  contentId: '',
  /** The layer is built when a hint is first asked for, not with the page. */
  used: false,
})

let timer = 0
// the hint the pointer is on and has asked to open: it asks again only after leaving
let entered: HintSource | null = null
let pointerDown = false
let provider: ReturnType<typeof injectTooltipProviderContext> | null = null

function stopWaiting(): void {
  window.clearTimeout(timer)
  timer = 0
}

export function closeHint(): void {
  stopWaiting()
  hintLayer.open = false
}

function hold(source: HintSource, anchor: HTMLElement): void {
  if (hintLayer.source === source && hintLayer.anchor === anchor) return
  closeHint()
  hintLayer.source = source
  hintLayer.anchor = anchor
  hintLayer.serial++
  hintLayer.used = true
}

// Focus handed back by a closing dialog or menu opens nothing: a dialog closed with Escape
// gives focus back to the button that opened it, and a hint opened by that would stay.
function mayOpen(element: Element): boolean {
  if (element.matches(':hover')) return true
  if (!element.contains(document.activeElement)) return true
  return focusMovedByKeys()
}

function show(): void {
  stopWaiting()
  const anchor = hintLayer.anchor
  if (!anchor?.isConnected || !mayOpen(anchor)) return
  hintLayer.open = true
}

/** The root's own closing (Escape, a press elsewhere, a scroll, the pointer gone). */
export function openChanged(next: boolean): void {
  if (next) show()
  else closeHint()
}

export function pointerMoved(source: HintSource, event: PointerEvent): void {
  if (event.pointerType === 'touch' || entered === source) return
  // on its way from the shown hint's element to its text, the pointer opens no other hint
  if (provider?.isPointerInTransitRef.value) return
  entered = source
  hold(source, event.currentTarget as HTMLElement)
  stopWaiting()
  timer = window.setTimeout(show, source.delay)
}

/** A shown hint stays while the pointer moves onto its text; the layer closes it once it is gone. */
export function pointerLeft(source: HintSource): void {
  if (entered === source) entered = null
  if (hintLayer.source === source) stopWaiting()
}

export function pressed(source: HintSource): void {
  if (hintLayer.source === source) closeHint()
  pointerDown = true
  document.addEventListener('pointerup', () => window.setTimeout(() => { pointerDown = false }, 1), { once: true })
}

export function focused(source: HintSource, event: FocusEvent): void {
  // focus that a press gives opens nothing
  if (pointerDown) return
  hold(source, event.currentTarget as HTMLElement)
  show()
}

/** Focus leaving, or a click, closes the element's hint. */
export function dismissed(source: HintSource): void {
  if (hintLayer.source === source) closeHint()
}

/** A hint whose element is gone leaves nothing behind. */
export function release(source: HintSource): void {
  if (entered === source) entered = null
  if (hintLayer.source !== source) return
  closeHint()
  hintLayer.source = null
  hintLayer.anchor = null
}

/**
 * Inside the layer's tooltip root: makes the held element the root's trigger, so the root's
 * own closing (a scroll around it, the pointer leaving it and its text) follows that element.
 */
export const HintAnchor = defineComponent({
  name: 'HintAnchor',
  setup() {
    const root = injectTooltipRootContext()
    provider = injectTooltipProviderContext()
    hintLayer.contentId = root.contentId
    watchEffect(() => {
      const anchor = hintLayer.anchor
      if (anchor && root.trigger.value !== anchor) root.onTriggerChange(anchor)
    })
    onBeforeUnmount(() => { provider = null })
    return () => null
  },
})
