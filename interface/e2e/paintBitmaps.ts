// What the desktop window's frames cost its page to paint (BENCH_PAINTS=1, desktop window only).
// On a machine without a GPU render node the program runs WebKit without compositing, and WebKit
// then paints each frame on the page's main thread into a fresh shared-memory bitmap the size of
// the bounds of all that the frame changed, which it hands to the program. Each such bitmap is
// one `ftruncate` of the web view's process, read here with strace; a machine where the first
// touch of a page of memory is slow pays for every pixel of every one of them. strace stops the
// process at each of its system calls, so a run that counts the bitmaps times nothing else.
import { spawn, spawnSync } from 'node:child_process'
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { desktopMode } from './desktop'

export interface PaintBitmaps {
  /** The bitmaps made between two moments of the epoch-aligned clock (ms): "N (X MB, at +ms …)". */
  between(from: number, to: number): string
  stop(): void
}

/** Starts watching the newest web view process; null when not asked for or not possible here. */
export function watchPaintBitmaps(): PaintBitmaps | null {
  if (!process.env.BENCH_PAINTS || !desktopMode) return null
  const pid = spawnSync('pgrep', ['-n', '-f', '/WebKitWebProcess( |$)'], { encoding: 'utf8' }).stdout?.trim()
  if (!pid || spawnSync('strace', ['-V']).status !== 0) {
    console.log('     BENCH_PAINTS: no web view process found, or no strace')
    return null
  }
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'velmor-paints-'))
  const file = path.join(folder, 'strace')
  const tracer = spawn('strace', ['-ttt', '-e', 'trace=ftruncate', '-p', pid, '-o', file], { stdio: 'ignore' })
  const made = (): [number, number][] => {
    const text = fs.existsSync(file) ? fs.readFileSync(file, 'utf8') : ''
    return [...text.matchAll(/^(\d+\.\d+) ftruncate\(\d+, (\d+)\)/gm)].map((m) => [Number(m[1]) * 1000, Number(m[2])])
  }
  return {
    between(from, to) {
      const bitmaps = made().filter(([at]) => at >= from && at < to)
      const bytes = bitmaps.reduce((sum, [, size]) => sum + size, 0)
      return `${bitmaps.length} (${(bytes / 1e6).toFixed(1)} MB${bitmaps.map(([at]) => `, +${Math.round(at - from)}`).join('')})`
    },
    stop() {
      tracer.kill()
      fs.rmSync(folder, { recursive: true, force: true })
    },
  }
}
