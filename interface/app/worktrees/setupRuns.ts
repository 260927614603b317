// The setup commands and hooks running for this page, each kept under its run id with the
// lines it has printed so far, and the texts of their log. Lines arrive as backend events;
// they are applied to the page once per frame, so a script printing thousands of lines a
// second costs one update per frame rather than one per line.
import { reactive, ref } from 'vue'
import { listen } from '../../framework/event'
import { api } from '../api'
import type { HookFacts, SetupOutcome } from '../records'
import { notifyError } from '../toast'

export interface SetupLine { run: string; text: string; isError: boolean }
export type { HookFacts, SetupOutcome } from '../records'

export interface SetupRun {
  lines: { text: string; isError: boolean }[]
  done: boolean
  failed: boolean
  startedAt: number
  finishedAt: number | null
  status: number | null
}

export const noFacts = (): HookFacts => ({ previous: null, url: null, home: null, moved: null })

const freshRun = (): SetupRun => ({ lines: [], done: false, failed: false, startedAt: Date.now(), finishedAt: null, status: null })

export const runs = reactive<Record<string, SetupRun>>({})
export const openRun = ref<string | null>(null)

// Lines and ends not yet applied, in the order they arrived.
type Arrival = { line: SetupLine } | { end: [string, SetupOutcome] }
let arrivals: Arrival[] = []
let flushQueued = false

const nextFrame = (apply: () => void) =>
  typeof requestAnimationFrame === 'function' ? requestAnimationFrame(() => apply()) : setTimeout(apply, 16)

/** Applies every line and end that has arrived; also called when the page needs them now. */
export function flushArrivals(): void {
  flushQueued = false
  const now = arrivals
  arrivals = []
  // Lines of one run are added together, a bounded number per call.
  let batch: { text: string; isError: boolean }[] = []
  let batchRun: SetupRun | undefined
  const addBatch = () => {
    for (let at = 0; batchRun && at < batch.length; at += 4096) batchRun.lines.push(...batch.slice(at, at + 4096))
    batch = []
  }
  for (const arrival of now) {
    if ('line' in arrival) {
      const run = runs[arrival.line.run]
      if (run !== batchRun) {
        addBatch()
        batchRun = run
      }
      if (run) batch.push({ text: arrival.line.text, isError: arrival.line.isError })
    } else {
      addBatch()
      batchRun = undefined
      const [id, outcome] = arrival.end
      const run = runs[id]
      if (!run) continue
      run.done = true
      run.finishedAt = Date.now()
      run.status = outcome.kind === 'failed' ? outcome.status : null
      run.failed = outcome.kind !== 'succeeded'
    }
  }
  addBatch()
}

function arrive(arrival: Arrival): void {
  arrivals.push(arrival)
  if (flushQueued) return
  flushQueued = true
  nextFrame(flushArrivals)
}

export const receiveLine = (line: SetupLine) => arrive({ line })
export const receiveEnd = (end: [string, SetupOutcome]) => arrive({ end })

let listening = false
/** Subscribes to the two events once; while the tour's sample shows, nothing is subscribed. */
export function listenForOutput(sampleShowing: () => boolean = () => false): void {
  if (listening || sampleShowing()) return
  listening = true
  void listen<SetupLine>('worktree-setup', (e) => receiveLine(e.payload)).catch(() => { listening = false })
  void listen<[string, SetupOutcome]>('worktree-setup-finished', (e) => receiveEnd(e.payload)).catch(() => {})
}

function begin(id: string): void {
  // Lines still queued for an earlier run of this id belong to that run, which is replaced.
  flushArrivals()
  runs[id] = freshRun()
  openRun.value = id
}

/** Runs the repository's own command in place of git worktree add, under the branch name. */
export async function startSetup(root: string, branch: string, command: string): Promise<void> {
  begin(branch)
  try {
    await api.runWorktreeSetup(root, command, branch, '', branch)
  } catch (error) {
    notifyError(error)
  }
}

/** Runs a hook under the worktree path, to its end. */
export async function startHook(
  root: string, worktree: string, branch: string, stored: string, published: string | null, facts: HookFacts = noFacts(),
): Promise<void> {
  begin(worktree)
  try {
    await api.runWorktreeHook(root, worktree, branch, stored, published, worktree, facts)
  } catch (error) {
    notifyError(error)
  }
}

export function forgetRun(...ids: string[]): void {
  flushArrivals()
  for (const id of ids) {
    if (!id) continue
    delete runs[id]
    if (openRun.value === id) openRun.value = null
  }
}

// The log's texts.

// eslint-disable-next-line no-control-regex
const osCommand = /\x1b\][^\x07\x1b]*(?:\x07|\x1b\\)/g
// eslint-disable-next-line no-control-regex
const controlSequence = /\x1b\[[0-9;:?]*[\x20-\x2f]*[\x40-\x7e]/g
// eslint-disable-next-line no-control-regex
const otherEscape = /\x1b[\x40-\x5a\x5c-\x5f]?/g

/** A line without the terminal's colour and title sequences. */
export function cleanLine(text: string): string {
  return text.replace(osCommand, '').replace(controlSequence, '').replace(otherEscape, '')
}

export function duration(milliseconds: number): string {
  const n = Math.round(Math.max(0, milliseconds) / 1000)
  if (n < 1) return 'less than a second'
  if (n < 60) return `${n}s`
  const minutes = Math.floor(n / 60)
  const seconds = n % 60
  return seconds === 0 ? `${minutes}m` : `${minutes}m ${seconds}s`
}

/** The line under a finished run, or null while it runs. */
export function summary(run: SetupRun): string | null {
  if (!run.done) return null
  const took = run.finishedAt !== null ? duration(run.finishedAt - run.startedAt) : null
  if (!run.failed) return took ? `Finished in ${took}` : 'Finished'
  return `Failed${took ? ` after ${took}` : ''}${run.status ? ` · exit ${run.status}` : ''}`
}

export function runState(run: SetupRun): string {
  if (!run.done) return 'setting up…'
  return run.failed ? 'setup failed' : 'set up'
}

/** What "Copy" puts on the clipboard. */
export function logText(run: SetupRun): string {
  const lines = run.lines.map((line) => cleanLine(line.text))
  const last = summary(run)
  if (last) lines.push(last)
  return lines.join('\n')
}
