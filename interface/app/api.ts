// The one way the interface reaches the backend: an operation per command, named in lower
// camel case, whose positional parameters become the command's JSON argument object. Backend
// failures leave here as thrown `Error`s whose message is the backend's text.
import { invoke, type InvokeOptions } from '../framework/core'
import { commandTable, type CommandEntry, type Operations } from './operations.generated'

export type { Operations } from './operations.generated'

/** `branches_without_a_worktree` -> `branchesWithoutAWorktree`. */
export function operationNameOf(command: string): string {
  return command.replace(/_([a-z0-9])/g, (_, c: string) => c.toUpperCase())
}

/**
 * The guided tour's sample workspace answers some commands from canned data. Its owner
 * installs this hook while the sample shows; the call layer consults it on every call.
 */
export interface SampleWorkspace {
  showing(): boolean
  roots(): readonly string[]
  /** The canned answer for a command, or undefined when there is none. */
  answer(command: string, args: Record<string, unknown>): unknown
}

let sample: SampleWorkspace | null = null
export function setSampleWorkspace(hook: SampleWorkspace | null): void {
  sample = hook
}

// The canned-answer table is keyed only by the few arguments it needs.
function cannedArgs(operation: string, params: unknown[]): Record<string, unknown> {
  switch (operation) {
    case 'pendingWork':
    case 'repositoryOwners':
      return { roots: params[0] }
    case 'organizationInbox':
      return { root: params[0], organization: params[1] }
    case 'worktreeFolderName':
      return { branch: params[0], repository: params[1], trunk: params[2] }
    default:
      return {}
  }
}

type Wrapped = { status: 'ok'; data: unknown } | { status: 'error'; error: unknown }

function errorText(reason: unknown): string {
  if (typeof reason === 'string') return reason
  try {
    return JSON.stringify(reason)
  } catch {
    return String(reason)
  }
}

async function send(entry: CommandEntry, args: Record<string, unknown>, options?: InvokeOptions): Promise<unknown> {
  const asked = () => (options ? invoke(entry.name, args, options) : invoke(entry.name, args))
  if (!entry.wrapped) return asked()
  let answer: Wrapped
  try {
    answer = { status: 'ok', data: await asked() }
  } catch (reason) {
    if (reason instanceof Error) throw reason
    answer = { status: 'error', error: reason }
  }
  if (answer.status === 'error') throw new Error(errorText(answer.error))
  return answer.data
}

// Calls started before anyone asks for them (the window's start reads its slowest answer while
// the page is still being built), each taken by the first identical call within a while.
const PRIMED_FOR_MS = 5000
const primed = new Map<string, { answer: Promise<unknown>; until: number }>()
const primedKey = (command: string, args: Record<string, unknown>) => `${command}\n${JSON.stringify(args)}`

/** Runs one command by its table entry with the operation's positional parameters. */
export async function call(entry: CommandEntry, params: unknown[]): Promise<unknown> {
  const operation = operationNameOf(entry.name)
  if (sample?.showing()) {
    const canned = sample.answer(entry.name, cannedArgs(operation, params))
    if (canned !== undefined) return canned
    const roots = sample.roots()
    const first = params[0]
    if (typeof first === 'string' && roots.includes(first)) return []
    if (Array.isArray(first) && first.some((r) => roots.includes(r))) return []
  }
  const args = argsOf(entry, params)
  if (primed.size > 0) {
    const key = primedKey(entry.name, args)
    const early = primed.get(key)
    primed.delete(key)
    if (early && early.until >= Date.now()) return early.answer
  }
  return send(entry, args)
}

function argsOf(entry: CommandEntry, params: unknown[]): Record<string, unknown> {
  const args: Record<string, unknown> = {}
  entry.keys.forEach((key, i) => {
    args[key] = params[i] === undefined ? null : params[i]
  })
  return args
}

/**
 * Starts the command now, as a call of the page's start; the first call of it with the same
 * parameters in the next few seconds takes this answer instead of asking again. `whileRead`
 * readies the page for the answer while a long one is read (see `InvokeOptions`).
 */
export function prime(command: string, params: unknown[], whileRead?: () => unknown): void {
  const entry = commandTable.find((e) => e.name === command)
  if (!entry || sample?.showing()) return
  const args = argsOf(entry, params)
  const answer = send(entry, args, { atStart: true, whileRead })
  answer.catch(() => {}) // its caller sees the failure
  primed.set(primedKey(command, args), { answer, until: Date.now() + PRIMED_FOR_MS })
}

/**
 * Runs a command with delivery options besides its parameters: keys from "__" on, which the
 * backend takes as how the call is carried, not as arguments.
 */
export function callWith(command: string, params: unknown[], options: Record<`__${string}`, unknown>): Promise<unknown> {
  const entry = commandTable.find((e) => e.name === command)
  if (!entry) return Promise.reject(new Error(`no command ${command}`))
  return send(entry, { ...argsOf(entry, params), ...options })
}

/**
 * Runs a command with options for how the bridge carries its answer (`InvokeOptions`); the
 * backend sees the same call.
 */
export function callCarried(command: string, params: unknown[], options: InvokeOptions): Promise<unknown> {
  const entry = commandTable.find((e) => e.name === command)
  if (!entry) return Promise.reject(new Error(`no command ${command}`))
  return send(entry, argsOf(entry, params), options)
}

function buildOperations(): Operations {
  const operations: Record<string, (...params: unknown[]) => Promise<unknown>> = {}
  for (const entry of commandTable) {
    operations[operationNameOf(entry.name)] = (...params: unknown[]) => call(entry, params)
  }
  return operations as unknown as Operations
}

/** Every backend command as an operation: `api.repositorySnapshot(root)`. */
export const api: Operations = buildOperations()
