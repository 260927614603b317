// What the virtual display shows outside the pages, and input as the X server delivers it: the
// screen read with `xwd`, keys and pointer through `xdotool`, so GTK's own menu bar and
// accelerators see real events.
import assert from 'node:assert/strict'
import { spawnSync } from 'node:child_process'
import { inPage } from './page.mjs'

function x(run, command, args, encoding = 'utf8') {
  const done = spawnSync(command, args, { env: run.env, encoding, maxBuffer: 64 << 20 })
  if (done.status !== 0) throw new Error(`${command} ${args.join(' ')}: ${done.stderr}`)
  return done.stdout
}

/** Keys as xdotool names them ("ctrl+shift+u", "F10", "Down"), one after another. */
export function keys(run, ...names) {
  x(run, 'xdotool', ['key', '--delay', '20', ...names])
}

/** Text typed key by key at a person's pace, into whatever has the keyboard's focus. */
export function typeText(run, text) {
  x(run, 'xdotool', ['type', '--delay', '40', text])
}

export function pointAt(run, left, top) {
  x(run, 'xdotool', ['mousemove', '--sync', String(left), String(top)])
}

export function clickAt(run, left, top) {
  x(run, 'xdotool', ['mousemove', '--sync', String(left), String(top), 'click', '1'])
}

/** The screen's pixels: { width, height, at(x, y) -> [r, g, b] }, from an X window dump. */
export function screenshot(run) {
  const dump = x(run, 'xwd', ['-root', '-silent'], 'buffer')
  const field = (i) => dump.readUInt32BE(i * 4)
  const [headerSize, , , depth, width, height, , byteOrder, , , , bitsPerPixel, bytesPerLine] =
    Array.from({ length: 13 }, (_, i) => field(i))
  const colours = field(19)
  if (depth < 24 || (bitsPerPixel !== 32 && bitsPerPixel !== 24)) throw new Error(`a ${depth}-bit screen at ${bitsPerPixel} bits per pixel`)
  const start = headerSize + colours * 12
  const bytes = bitsPerPixel / 8
  return {
    width, height,
    at(px, py) {
      const offset = start + py * bytesPerLine + px * bytes
      const value = byteOrder === 0 ? dump.readUIntLE(offset, 3) : dump.readUIntBE(offset + bytes - 3, 3)
      return [(value >> 16) & 255, (value >> 8) & 255, value & 255]
    },
  }
}

const linear = (c) => { const s = c / 255; return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4 }
export const luminance = ([r, g, b]) => 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b)
export const contrast = (a, b) => {
  const [hi, lo] = [luminance(a), luminance(b)].sort((p, q) => q - p)
  return (hi + 0.05) / (lo + 0.05)
}

/**
 * The colours of text on a background in a rectangle of the screen: the background is the most
 * common colour; the text is the colour farthest from it in luminance among the common ones
 * (edges are blended, the strokes' cores are the text's own colour).
 */
export function textOnBackground(shot, { left, top, width, height }) {
  const counts = new Map()
  for (let py = top; py < top + height; py++)
    for (let px = left; px < left + width; px++) {
      const key = shot.at(px, py).join(',')
      counts.set(key, (counts.get(key) ?? 0) + 1)
    }
  const ranked = [...counts].sort((a, b) => b[1] - a[1]).map(([key, n]) => [key.split(',').map(Number), n])
  const background = ranked[0][0]
  const common = ranked.filter(([, n]) => n >= 12).map(([colour]) => colour)
  const text = common.reduce((best, colour) =>
    Math.abs(luminance(colour) - luminance(background)) > Math.abs(luminance(best) - luminance(background)) ? colour : best, background)
  return { background, text, ratio: contrast(background, text) }
}

// The menu bar's place on the screen: the top of the window, above the page.
export async function barRect(browser) {
  const rect = await browser.getWindowRect()
  const page = await inPage(browser, () => window.innerHeight)
  const height = rect.height - page
  assert.ok(height > 10, `a menu bar above the page (window ${rect.height}, page ${page})`)
  return { left: rect.x + 2, top: rect.y + 2, width: Math.min(rect.width - 4, 480), height: height - 4 }
}

// The titles on the bar, left to right, as runs of text columns.
export function titleCentres(shot, bar, colours) {
  const ink = (c) => Math.abs(c[0] - colours.background[0]) + Math.abs(c[1] - colours.background[1]) + Math.abs(c[2] - colours.background[2]) > 60
  const columns = []
  for (let px = bar.left; px < bar.left + bar.width; px++) {
    let any = false
    for (let py = bar.top; py < bar.top + bar.height && !any; py++) any = ink(shot.at(px, py))
    columns.push(any)
  }
  const runs = []
  columns.forEach((any, i) => {
    if (!any) return
    const last = runs.at(-1)
    if (last && i - last.end <= 6) last.end = i
    else runs.push({ start: i, end: i })
  })
  return runs.map((r) => ({ x: bar.left + Math.round((r.start + r.end) / 2), y: bar.top + Math.round(bar.height / 2) }))
}

/** Holds a key down, or lets it go, as xdotool names it ("alt"). */
export function keyDown(run, name) {
  x(run, 'xdotool', ['keydown', name])
}
export function keyUp(run, name) {
  x(run, 'xdotool', ['keyup', name])
}

/**
 * The popups on the screen: the mapped windows that bypass the window manager (menus, tooltips),
 * with their places, from `xwininfo`.
 */
export function popups(run) {
  const listed = x(run, 'xwininfo', ['-root', '-children'])
  const found = []
  for (const [, id] of listed.matchAll(/^\s+(0x[0-9a-f]+) /gm)) {
    const info = x(run, 'xwininfo', ['-id', id])
    if (!/Map State: IsViewable/.test(info) || !/Override Redirect State: yes/.test(info)) continue
    const field = (name) => Number(info.match(new RegExp(`${name}:\\s+(-?\\d+)`))?.[1] ?? 0)
    found.push({ id, left: field('Absolute upper-left X'), top: field('Absolute upper-left Y'), width: field('Width'), height: field('Height') })
  }
  return found
}
