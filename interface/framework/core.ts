// The bridge between a page and the backend. In the desktop window the page talks to the
// shell through the web view's script-message handler (each message answered with a reply);
// in a plain browser, served by `velmor-cli serve`, requests go over HTTP and the backend's
// messages arrive over one WebSocket per page (a browser limits the HTTP connections held
// open per host to six; sockets do not count against that, so any number of windows work). Every call answers the backend's value, or
// rejects with the backend's error text as a plain string.

import { unpackAnswer } from './packedAnswer'
import { unpackBlame } from './packedBlame'
import { isColumnsView, packLayoutColumns, withOwnLines } from './mergeColumns'
import { isRecordColumns, packRecordColumns } from './packedRecords'
import { PACKED_HEADER, readEnvelope, responseOf } from './packedResponse'
import { workerCalls } from './workerCalls'
import type { MergeAsk } from './heldMerge'

type InvokeArgs = Record<string, unknown>

interface Envelope {
  ok: boolean
  value?: unknown
  error?: unknown
}

interface MessageHandler {
  postMessage(message: unknown): Promise<unknown>
}

interface Globals {
  webkit?: { messageHandlers?: Record<string, MessageHandler | undefined> }
  __VELMOR_LABEL__?: string
  __velmor_receive?: (message: BackendMessage) => void
  __velmor_answer_worker?: unknown
}

const globals = globalThis as unknown as Globals

function desktopHandler(): MessageHandler | undefined {
  return globals.webkit?.messageHandlers?.velmor
}

/** Whether the page runs inside the desktop shell's web view. */
export function isDesktop(): boolean {
  return desktopHandler() !== undefined
}

/** The label of the window this page shows in ("main", "merge-…"). */
export function currentLabel(): string {
  if (globals.__VELMOR_LABEL__) return globals.__VELMOR_LABEL__
  // A browser page opened for a window is named by that window's label.
  const name = typeof window !== 'undefined' ? window.name : ''
  return name || 'main'
}

function randomId(): string {
  const c = (globalThis as { crypto?: Crypto }).crypto
  if (c?.randomUUID) return c.randomUUID()
  return `${Date.now().toString(36)}-${Math.random().toString(36).slice(2)}`
}

// One id per loaded document: the backend keeps the page's listeners under it.
const pageId = randomId()

// Event handlers the backend can call by number.
const callbacks = new Map<number, (payload: unknown) => void>()

/** Registers a function the backend can call; answers its number. */
export function transformCallback<T = unknown>(callback: (payload: T) => void): number {
  let id = 0
  do id = Math.floor(Math.random() * 0xfffffff) + 1
  while (callbacks.has(id))
  callbacks.set(id, (payload) => callback(payload as T))
  return id
}

export function forgetCallback(id: number): void {
  callbacks.delete(id)
}

type BackendMessage =
  | { kind: 'event'; event: string; id: number; handler: number; payload: unknown }
  | { kind: 'window'; action: 'close' | 'focus' }

function receive(message: BackendMessage): void {
  if (message.kind === 'event') {
    callbacks.get(message.handler)?.({ event: message.event, id: message.id, payload: message.payload })
  } else if (message.kind === 'window') {
    if (message.action === 'close') window.close()
    else window.focus()
  }
}
globals.__velmor_receive = receive

// The loopback host's token, from the address this page was opened with. It stays in this
// page's memory and goes out only with the page's own requests: a cookie would go to every
// server on the same host, whatever its port.
const token: string | null =
  typeof location !== 'undefined' ? new URLSearchParams(location.search).get('token') : null

/** The address of a page of the application to open in a new browser window, carrying the token. */
export function pageAddress(url: string): string {
  const address = new URL(url, location.href)
  if (token) address.searchParams.set('token', token)
  return address.toString()
}

let socket: WebSocket | null = null

// The browser page's message socket; opening it also tells the host the window exists. A
// socket's opening request cannot carry a header of ours, so the token goes in its query.
function connectStream(): void {
  if (socket || typeof WebSocket === 'undefined' || typeof location === 'undefined') return
  const query = new URLSearchParams({ page: pageId, window: currentLabel() })
  if (token) query.set('token', token)
  const scheme = location.protocol === 'https:' ? 'wss:' : 'ws:'
  socket = new WebSocket(`${scheme}//${location.host}/__velmor/socket?${query}`)
  socket.onmessage = (event) => receive(JSON.parse(String(event.data)) as BackendMessage)
}

// A list this long (Stage All of tens of thousands of paths) is written an item at a time:
// JSON.stringify took several times as long over twenty thousand paths, on the page's main
// thread. The text is the same.
const LONG_LIST = 1000

/** The JSON text of a request. */
export function requestBody(cmd: string, args: InvokeArgs): string {
  const long = Object.values(args).some((value) => Array.isArray(value) && value.length > LONG_LIST)
  if (!long) return JSON.stringify({ page: pageId, window: currentLabel(), cmd, args })
  const head = JSON.stringify({ page: pageId, window: currentLabel(), cmd })
  const parts: string[] = []
  for (const [key, value] of Object.entries(args)) {
    if (!Array.isArray(value) || value.length <= LONG_LIST) {
      const text = JSON.stringify(value)
      if (text !== undefined) parts.push(`${JSON.stringify(key)}:${text}`)
      continue
    }
    let list = ''
    for (const item of value) list += `${list ? ',' : ''}${JSON.stringify(item) ?? 'null'}`
    parts.push(`${JSON.stringify(key)}:[${list}]`)
  }
  return `${head.slice(0, -1)},"args":{${parts.join(',')}}}`
}

function settle<T>(envelope: Envelope): T {
  if (envelope.ok) return envelope.value as T
  throw typeof envelope.error === 'string' ? envelope.error : JSON.stringify(envelope.error)
}

/**
 * A request as JSON text, `write`'s, or the reason it cannot be written. The desktop's message
 * channel is sent text too: it copies objects with the structured clone, which cannot copy a
 * proxy (every reactive object of the interface is one), and such a message is dropped without
 * an answer or an error, and its call would wait for ever.
 */
function requestText(cmd: string, write: () => string): string {
  try {
    return write()
  } catch (error) {
    throw `The arguments of ${cmd} cannot be sent: ${String(error)}`
  }
}

// Commands whose answers may hold a whole file's rows (tens of megabytes for a long file), a
// commit's every file, a working tree's every changed file, a long file's blame or every
// branch or tag of a large repository (megabytes for ten thousand): they run through the
// answer worker, so their parse never holds the page.
const largeAnswers = new Set([
  'file_diff', 'file_diff_between', 'commit_file_diff', 'branch_file_diff', 'merge_view', 'changed_files_in_commit',
  'repository_snapshot', 'blame', 'branch_listing', 'tags',
])
// (a merge view's panes as columns: see mergeColumns)
const columnAnswers = new Set(['file_diff', 'file_diff_between', 'commit_file_diff', 'branch_file_diff', 'merge_view'])
// answers the backend writes as the columns of a packed list of records (see packedRecords),
// with what else the page asks of them
const recordColumnAnswers = new Map<string, InvokeArgs>([
  // the tags dialog draws a hash's first seven characters, and is sent those alone
  ['tags', { __short_hashes: true }],
])

// A request body this long (Stage All of tens of thousands of paths) goes out through the
// answer worker too: the page's own fetch holds its main thread while it hands the body over.
const LARGE_REQUEST = 64 * 1024

// The answer worker a page's first script started, with an answer it asked for already on its
// way there (see merge.html), taken once.
function startedWorker(): Worker | null {
  const held = globals.__velmor_answer_worker
  delete globals.__velmor_answer_worker
  return held instanceof Worker ? held : null
}

// The answer worker: its answers are envelopes, their large lists packed (see packedAnswer).
const answers = workerCalls<Envelope>(
  () => startedWorker() ?? new Worker(new URL('./answerWorker.ts', import.meta.url), { type: 'module' }),
  (data) => (data.envelope ? unpackEnvelope(data.envelope as Envelope) : new Error(String(data.failure ?? 'the answer was lost'))),
)

// A second one for the diffs whose rows it keeps: rebuilding a long file's rows from a splice
// takes it a while, and the snapshot read beside it must not wait behind that.
const diffAnswers = workerCalls<Envelope>(
  () => new Worker(new URL('./answerWorker.ts', import.meta.url), { type: 'module' }),
  (data) => (data.envelope ? unpackEnvelope(data.envelope as Envelope) : new Error(String(data.failure ?? 'the answer was lost'))),
)

function unpackEnvelope(envelope: Envelope): Envelope {
  if (envelope.ok) envelope.value = unpackBlame(unpackAnswer(envelope.value))
  return envelope
}

// An answer asked for the worker and read on the page (a short one, or without a worker): a
// merge view's panes, or records, written as columns are packed here as the worker would have.
function readOnPage(envelope: Envelope): Envelope {
  if (envelope.ok && isRecordColumns(envelope.value)) {
    envelope.value = packRecordColumns(envelope.value).packed
    return unpackEnvelope(envelope)
  }
  if (!envelope.ok || !isColumnsView(envelope.value)) return envelope
  withOwnLines(envelope.value.layout)
  packLayoutColumns(envelope.value)
  return unpackEnvelope(envelope)
}

// Where requests are posted: the loopback host's address, or the desktop window's own scheme
// (also for a page the development server serves there).
function invokeAddress(): string {
  return desktopHandler() ? 'velmor://localhost/__velmor/invoke' : new URL('/__velmor/invoke', location.href).href
}

// An answer up to this long is read on the page's main thread as it is: a few milliseconds.
const SMALL_ANSWER = 64 * 1024

export interface InvokeOptions {
  /**
   * A call made while the page starts: its request goes out at once with the page's own
   * fetch, since the answer worker's start waits on the page's main thread, busy building
   * the window; a large answer's body is still read by the worker. (A merge view is the
   * exception: the merge page's first script started the worker long before.)
   */
  atStart?: boolean
  /**
   * A merge view the answer worker keeps the sides of under `hold`; with `rows`, a choice's
   * view answers only those rows of its result pane when nothing else changed (see heldMerge).
   */
  merge?: MergeAsk
  /**
   * Work for the page's idle wait while the answer worker reads a long answer of a call made
   * at the start, in a task of its own: the worker takes longer over such an answer (several
   * milliseconds from a few thousand files on) than work that readies the page for it.
   */
  whileRead?: () => unknown
}

/**
 * Calls a backend or framework command with a JSON object of arguments. Resolves with the
 * command's value; rejects with its error text (a string, never an Error).
 */
export async function invoke<T = unknown>(cmd: string, args: InvokeArgs = {}, options: InvokeOptions = {}): Promise<T> {
  const handler = desktopHandler()
  const body = requestText(cmd, () => requestBody(cmd, args ?? {}))
  // In the desktop window only answers that may be long, and long requests, are posted to the
  // window's own scheme: a reply through the message channel is copied as a value, seconds for
  // a long file's rows, where the response's bytes take milliseconds. The rest keep the channel.
  if (handler && !largeAnswers.has(cmd) && body.length <= LARGE_REQUEST) {
    return settle<T>((await handler.postMessage(requestText(cmd, () => JSON.stringify({ cmd, args: args ?? {} })))) as Envelope)
  }

  if (!handler) connectStream()
  // the desktop's scheme takes the body as plain text: a page served from the development
  // server reaches it without a preflight
  const headers: Record<string, string> = handler ? {} : { 'content-type': 'application/json' }
  if (token) headers['x-velmor-token'] = token
  // the answer worker rebuilds a file diff's rows itself, from the smaller answer that
  // writes them as columns (a working-tree diff's rows it also keeps, so the same diff read
  // again after a line command answers only the rows that changed)
  const hold = cmd === 'file_diff' ? JSON.stringify([args.root, args.path, args.staged]) : undefined
  // and a snapshot's statuses, and the tags, from columns (but not at the page's start, whose
  // small answers the page reads itself)
  const statusColumns = cmd === 'repository_snapshot' && !options.atStart
  const recordArgs = options.atStart ? undefined : recordColumnAnswers.get(cmd)
  const workerArgs = columnAnswers.has(cmd)
    ? { ...args, __columns: true, ...(hold ? { __hold: true } : {}) }
    : recordArgs ? { ...args, __columns: true, ...recordArgs }
      : statusColumns ? { ...args, __columns: true } : null
  const bodyWith = (callArgs: InvokeArgs) => JSON.stringify({ page: pageId, window: currentLabel(), cmd, args: callArgs })
  const workerBody = workerArgs ? bodyWith(workerArgs) : body
  // In the desktop window too: a worker's request there goes through the page's main thread,
  // so asked through the worker, the main window's first snapshot waited for the window to be
  // built before it even went out. A merge window's view goes through the worker either way:
  // the page's first script started it, asked for the view and handed the answer to it (see
  // merge.html).
  // Later on, in the desktop window, the page asks for the tags too: a worker's request there
  // waits for the page's main thread, busy drawing the dialog the call is for (some 10 ms),
  // where the page's own request leaves at once. It asks for the answer as it is: its pieces
  // come to the page, cheaply, and the worker is handed its bytes with no inflating to do.
  const pageAsks = handler && recordArgs !== undefined
  // So does a diff whose rows no worker keeps (between two versions, of a commit): the worker
  // is started beside its request and handed the answer's deflated bytes. Asked through the
  // worker, a worker not yet running (a freshly loaded page's) was started first and only
  // then asked, where the page's own request had the answer in by then.
  const diffAsked = handler && columnAnswers.has(cmd) && !hold && !options.merge
  if (diffAsked) answers.start()
  if ((options.atStart || pageAsks || diffAsked) && !options.merge && !hold && largeAnswers.has(cmd) && body.length <= LARGE_REQUEST) {
    const asked = pageAsks ? bodyWith({ ...workerArgs, __plain: true }) : workerBody
    const response = await fetch(invokeAddress(), { method: 'POST', credentials: 'omit', headers, body: asked })
    if (!response.ok) throw `${response.status} ${await response.text()}`
    const length = Number(response.headers.get('content-length') ?? NaN)
    // the desktop's scheme names no length but deflates every answer longer than a small one
    const packed = response.headers.get(PACKED_HEADER)
    // (an answer asked as columns only the worker reads)
    const readHere = options.atStart && (handler ? packed === null : length <= SMALL_ANSWER)
    if (readHere || !response.body) {
      const envelope = readOnPage((await readEnvelope(response)) as Envelope)
      // the page's work on the answer (the whole window drawn) in a task of its own, not in
      // the one that mounted the window, which an early answer would otherwise join
      await new Promise((resolve) => setTimeout(resolve, 0))
      return settle<T>(envelope)
    }
    // WebKit cannot hand a response's stream to a worker: there the worker is handed its bytes,
    // and starts while they come in rather than once they are in
    if (handler) answers.start()
    const bytes = handler ? await response.arrayBuffer() : null
    const read = bytes
      ? answers.call({ bytes, packed }, [bytes])
      : answers.call({ stream: response.body }, [response.body])
    if (!read) return settle<T>(readOnPage((await readEnvelope(bytes ? responseOf(bytes, packed) : response)) as Envelope))
    const work = options.whileRead
    if (work) setTimeout(() => void work(), 0)
    const envelope = await read
    await new Promise((resolve) => setTimeout(resolve, 0))
    return settle<T>(envelope)
  }
  const viaWorker = largeAnswers.has(cmd) || body.length > LARGE_REQUEST
    ? (hold ? diffAnswers : answers).call({ url: invokeAddress(), headers, body: workerBody, hold, merge: options.merge })
    : null
  if (viaWorker) {
    const envelope = await viaWorker
    // the answer's receipt (reading the message, unpacking) and the page's work on it (a
    // whole pane built) run in tasks of their own, neither holding the page for both
    await new Promise((resolve) => setTimeout(resolve, 0))
    return settle<T>(envelope)
  }
  const response = await fetch(invokeAddress(), { method: 'POST', credentials: 'omit', headers, body })
  if (!response.ok) throw `${response.status} ${await response.text()}`
  return settle<T>((await readEnvelope(response)) as Envelope)
}
