// A backend double for component and store tests: the framework's core answering each command
// from a table of the test's own, a little later as the real one does, and recording every
// call. Stand it in for the core before anything imports it:
//   const backend = await vi.hoisted(async () => (await import('../testing/backend')).fakeBackend())
//   vi.mock('../../framework/core', () => backend.core)
export type Answer = (args: Record<string, unknown>) => unknown
export type Call = [command: string, args: Record<string, unknown>]

export interface FakeBackend {
  /** The answer to each command by name; replace it or its entries at will. */
  answers: Record<string, Answer>
  /** Every call, oldest first. */
  readonly calls: Call[]
  /** The arguments of every call of `command`, oldest first. */
  sent(command: string): Record<string, unknown>[]
  /** Forgets the calls and the answers. */
  reset(): void
  /** What stands in for framework/core. */
  readonly core: Record<string, unknown>
}

/**
 * `strict`: a command without an answer fails ("unexpected <command>"), so a test sees every
 * command a component sends; otherwise it answers null.
 */
export function fakeBackend(options: { strict?: boolean } = {}): FakeBackend {
  const backend: FakeBackend = {
    answers: {},
    calls: [],
    sent: (command) => backend.calls.filter(([name]) => name === command).map(([, args]) => args),
    reset() {
      backend.answers = {}
      backend.calls.length = 0
    },
    core: {
      invoke: (command: string, args: Record<string, unknown> = {}) => {
        backend.calls.push([command, args])
        return Promise.resolve().then(() => {
          const answer = backend.answers[command]
          if (answer) return answer(args)
          if (options.strict) throw new Error(`unexpected ${command}`)
          return null
        })
      },
      isDesktop: () => false,
      currentLabel: () => 'main',
      transformCallback: () => 1,
      forgetCallback: () => {},
    },
  }
  return backend
}
