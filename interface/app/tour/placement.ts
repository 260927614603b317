// Where the tour draws its spotlight, its card and its pointer, from the rectangles measured
// in the window. Pure arithmetic over plain rectangles.

export interface Rect { top: number; left: number; width: number; height: number }
export interface Size { width: number; height: number }
export type Side = 'right' | 'left' | 'below' | 'above'

export const MARGIN = 4
export const PADDING = 10
export const CARD_WIDTH = 380
export const GAP = 12
export const ASSUMED_CARD_HEIGHT = 180
export const MIN_TARGET = { width: 24, height: 12 }
export const POINTER = 24

/** The target grown by the padding and kept inside the window; none for a target too small. */
export function spotlightOf(target: Rect | null, window: Size): Rect | null {
  if (!target || target.width < MIN_TARGET.width || target.height < MIN_TARGET.height) return null
  const top = Math.max(MARGIN, target.top - PADDING)
  const left = Math.max(MARGIN, target.left - PADDING)
  return {
    top,
    left,
    width: Math.min(target.width + 2 * PADDING, window.width - left - MARGIN),
    height: Math.min(target.height + 2 * PADDING, window.height - top - MARGIN),
  }
}

const clamp = (value: number, low: number, high: number) => Math.min(Math.max(value, low), Math.max(low, high))

/** The card's top-left corner beside `around`, or centred without it. */
export function placeCard(around: Rect | null, cardHeight: number, window: Size): { top: number; left: number; side: Side | null } {
  const h = cardHeight
  if (!around) {
    return {
      top: Math.max(GAP, (window.height - h) / 2),
      left: Math.max(GAP, (window.width - CARD_WIDTH) / 2),
      side: null,
    }
  }
  const clampTop = (top: number) => clamp(top, GAP, window.height - h - GAP)
  const clampLeft = (left: number) => clamp(left, GAP, window.width - CARD_WIDTH - GAP)
  const middleTop = around.top + around.height / 2 - h / 2
  const middleLeft = around.left + around.width / 2 - CARD_WIDTH / 2
  const right = around.left + around.width
  const bottom = around.top + around.height
  const candidates: Record<Side, { top: number; left: number; room: number; needed: number }> = {
    right: { top: clampTop(middleTop), left: clampLeft(right + GAP), room: window.width - right, needed: CARD_WIDTH + 2 * GAP },
    left: { top: clampTop(middleTop), left: clampLeft(around.left - GAP - CARD_WIDTH), room: around.left, needed: CARD_WIDTH + 2 * GAP },
    below: { top: clampTop(bottom + GAP), left: clampLeft(middleLeft), room: window.height - bottom, needed: h + 2 * GAP },
    above: { top: clampTop(around.top - GAP - h), left: clampLeft(middleLeft), room: around.top, needed: h + 2 * GAP },
  }
  const order: Side[] = around.height > 0.4 * window.height
    ? ['right', 'left', 'below', 'above']
    : ['below', 'above', 'right', 'left']
  for (const side of order) {
    const c = candidates[side]
    if (c.room >= c.needed) return { top: Math.round(c.top), left: Math.round(c.left), side }
  }
  let best = order[0]
  for (const side of order) if (candidates[side].room > candidates[best].room) best = side
  return { top: Math.round(candidates[best].top), left: Math.round(candidates[best].left), side: best }
}

/** The pointer beside a small control: under it when it sits in the top quarter, else to its left. */
export function placePointer(control: Rect | null, window: Size): { top: number; left: number; facing: 'up' | 'right' } | null {
  if (!control) return null
  if (control.top < window.height / 4) {
    return { top: control.top + control.height + 4, left: control.left + control.width / 2 - POINTER / 2, facing: 'up' }
  }
  return { top: control.top + control.height / 2 - POINTER / 2, left: control.left - POINTER - 8, facing: 'right' }
}
