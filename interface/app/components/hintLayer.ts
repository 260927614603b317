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
  /** The hint the layer shows or last showed, and its element. */
  source: null as HintSource | null,
  anchor: null as HTMLElement | null,
  open: false,
  /** Counts the elements shown, so each gets content built for it (its own described text). */
  serial: 0,
  /** The id of the shown text, which the shown hint's element is described by. */
  contentId: '',
  /** The layer is built when a hint first shows, not with the page. */
  used: false,
})

// The hint the pointer rests on, until its delay is over; the shown one stays meanwhile.
let waiting: { source: HintSource; anchor: HTMLElement } | null = null
let timer = 0
// the hint the pointer is on and has asked to open: it asks again only after leaving
let entered: HintSource | null = null
let pointerDown = false
let provider: ReturnType<typeof injectTooltipProviderContext> | null = null

function stopWaiting(source: HintSource | null = null): void {
  if (source && waiting?.source !== source) return
  window.clearTimeout(timer)
  timer = 0
  waiting = null
}

/** Closes the shown hint; one still waiting for its delay opens when that is over. */
function closeHint(): void {
  hintLayer.open = false
}

// Focus handed back by a closing dialog or menu opens nothing: a dialog closed with Escape
// gives focus back to the button that opened it, and a hint opened by that would stay.
function mayOpen(element: Element): boolean {
  if (element.matches(':hover')) return true
  if (!element.contains(document.activeElement)) return true
  return focusMovedByKeys()
}

function show(source: HintSource, anchor: HTMLElement): void {
  stopWaiting(source)
  if (!anchor.isConnected || !mayOpen(anchor)) return
  if (hintLayer.source !== source || hintLayer.anchor !== anchor) {
    hintLayer.source = source
    hintLayer.anchor = anchor
    hintLayer.serial++
  }
  hintLayer.used = true
  hintLayer.open = true
}

/** The root's own closing: Escape, a press elsewhere, a scroll around the element, the pointer gone. */
export function openChanged(next: boolean): void {
  if (!next) closeHint()
  else if (hintLayer.source && hintLayer.anchor) show(hintLayer.source, hintLayer.anchor)
}

export function pointerMoved(source: HintSource, event: PointerEvent): void {
  if (event.pointerType === 'touch' || entered === source) return
  // on its way from the shown hint's element to its text, the pointer opens no other hint
  if (provider?.isPointerInTransitRef.value) return
  entered = source
  stopWaiting()
  const anchor = event.currentTarget as HTMLElement
  waiting = { source, anchor }
  timer = window.setTimeout(() => show(source, anchor), source.delay)
}

/** A shown hint stays while the pointer moves onto its text; the root closes it once it is gone. */
export function pointerLeft(source: HintSource): void {
  if (entered === source) entered = null
  stopWaiting(source)
}

export function pressed(source: HintSource): void {
  dismissed(source)
  pointerDown = true
  document.addEventListener('pointerup', () => window.setTimeout(() => { pointerDown = false }, 1), { once: true })
}

export function focused(source: HintSource, event: FocusEvent): void {
  // focus that a press gives opens nothing
  if (pointerDown) return
  show(source, event.currentTarget as HTMLElement)
}

/** Focus leaving, a click or a press closes the element's hint, shown or waiting. */
export function dismissed(source: HintSource): void {
  stopWaiting(source)
  if (hintLayer.source === source) closeHint()
}

/** A hint whose element is gone leaves nothing behind. */
export function release(source: HintSource): void {
  if (entered === source) entered = null
  dismissed(source)
  if (hintLayer.source !== source) return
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
