import { describe, expect, it } from 'vitest'
import { CARD_WIDTH, placeCard, placePointer, spotlightOf } from './placement'

const window = { width: 1200, height: 800 }

describe('tour placement', () => {
  it('grows the spotlight by its padding and keeps it inside the window; tiny targets get none', () => {
    expect(spotlightOf({ top: 2, left: 0, width: 200, height: 800 }, window)).toEqual({ top: 4, left: 4, width: 220, height: 792 })
    expect(spotlightOf({ top: 100, left: 100, width: 50, height: 20 }, window)).toEqual({ top: 90, left: 90, width: 70, height: 40 })
    expect(spotlightOf({ top: 100, left: 100, width: 20, height: 20 }, window)).toBeNull()
    expect(spotlightOf(null, window)).toBeNull()
  })

  it('puts the card right of a target taller than 40 % of the window, and below a short one', () => {
    const sidebar = placeCard({ top: 4, left: 4, width: 220, height: 792 }, 180, window)
    expect(sidebar.side).toBe('right')
    expect(sidebar.left).toBe(4 + 220 + 12)
    const tabs = placeCard({ top: 10, left: 400, width: 300, height: 30 }, 180, window)
    expect(tabs.side).toBe('below')
    expect(tabs.top).toBe(52)
  })

  it('falls back to the side with most room, clamped inside, when no side fits', () => {
    const small = { width: 500, height: 300 }
    const placed = placeCard({ top: 40, left: 60, width: 400, height: 200 }, 180, small)
    // left and below both have 60 px; left comes first for a tall target
    expect(placed.side).toBe('left')
    expect(placed.left).toBeGreaterThanOrEqual(12)
    expect(placed.top).toBeLessThanOrEqual(Math.max(12, small.height - 180 - 12))
    expect(placed.left).toBeLessThanOrEqual(Math.max(12, small.width - CARD_WIDTH - 12))
  })

  it('centres the card without a target, and points at a control from below or from its left', () => {
    expect(placeCard(null, 200, window)).toEqual({ top: 300, left: 410, side: null })
    expect(placePointer({ top: 20, left: 100, width: 30, height: 20 }, window)).toEqual({ top: 44, left: 103, facing: 'up' })
    expect(placePointer({ top: 400, left: 300, width: 30, height: 20 }, window)).toEqual({ top: 398, left: 268, facing: 'right' })
  })
})
