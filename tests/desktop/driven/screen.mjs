// What the virtual display shows outside the pages, and input as the X server delivers it: the
// screen read with `xwd`, keys and pointer through `xdotool`, so GTK's own menu bar and
// accelerators see real events.
import { spawnSync } from 'node:child_process'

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
