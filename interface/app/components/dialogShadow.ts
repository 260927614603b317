// The dialog frame's drop shadow (Tailwind's `shadow-lg` around a `rounded-lg` box) drawn once
// as an image and laid around each dialog in nine pieces. A box shadow is blurred afresh at
// every paint of the dialog: in the desktop window, which paints on the page's main thread
// without a GPU, that made a dialog's first frame some 3 ms longer, and the answer the dialog
// was opened for waits for that frame.

// the two shadows of `shadow-lg`: offset, blur and spread (px), each black at 10%
const SHADOWS = [
  { y: 10, blur: 15, spread: -3 },
  { y: 4, blur: 6, spread: -4 },
]
const RADIUS = 8
// room around the box for the widest blur (three sigmas of 7.5 px) and offset
const MARGIN = 40
// how far into the box, from a corner, the shadow along an edge still changes
const CORNER = 48
// the image's box: two corners and one pixel between, each edge piece is stretched from it
const BOX = 2 * CORNER + 1

// drawn at the first dialog, at the screen's scale then; every dialog lays the same style
let style: Record<string, string> | null | undefined

function image(scale: number): string | null {
  const size = (BOX + 2 * MARGIN) * scale
  const canvas = document.createElement('canvas')
  canvas.width = size
  canvas.height = size
  const c = canvas.getContext('2d')
  if (!c) return null
  c.scale(scale, scale)
  // each shadow's shape is drawn out of sight and its shadow alone is moved onto the image
  const away = BOX + 2 * MARGIN + 100
  for (const s of SHADOWS) {
    c.save()
    c.shadowColor = 'rgb(0 0 0 / 0.1)'
    c.shadowBlur = s.blur * scale
    c.shadowOffsetX = away * scale
    c.shadowOffsetY = s.y * scale
    c.beginPath()
    c.roundRect(MARGIN - s.spread - away, MARGIN - s.spread, BOX + 2 * s.spread, BOX + 2 * s.spread, Math.max(0, RADIUS + s.spread))
    c.fill()
    c.restore()
  }
  // a box shadow is never drawn under its box
  c.globalCompositeOperation = 'destination-out'
  c.beginPath()
  c.roundRect(MARGIN, MARGIN, BOX, BOX, RADIUS)
  c.fill()
  return canvas.toDataURL()
}

/** The style of an element laid over a dialog's box that draws its shadow, or null without a canvas. */
export function dialogShadowStyle(): Record<string, string> | null {
  if (style !== undefined) return style
  const scale = Math.max(1, Math.ceil(window.devicePixelRatio || 1))
  const drawn = image(scale)
  const slice = (MARGIN + CORNER) * scale
  style = drawn === null ? null : {
    // (placed from inside the box's 1 px border)
    inset: `-${MARGIN + 1}px`,
    borderStyle: 'solid',
    borderWidth: `${MARGIN + CORNER}px`,
    borderColor: 'transparent',
    borderImage: `url(${drawn}) ${slice} / ${MARGIN + CORNER}px stretch`,
  }
  return style
}
