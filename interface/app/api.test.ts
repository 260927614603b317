import { beforeEach, describe, expect, it, vi } from 'vitest'

const invoke = vi.fn()
vi.mock('../framework/core', () => ({ invoke: (...args: unknown[]) => invoke(...args) }))

const { api, operationNameOf, prime, setSampleWorkspace } = await import('./api')
const { commandTable } = await import('./operations.generated')

beforeEach(() => {
  invoke.mockReset()
  setSampleWorkspace(null)
})

describe('operation names', () => {
  it.each([
    ['repository_snapshot', 'repositorySnapshot'],
    ['branches_without_a_worktree', 'branchesWithoutAWorktree'],
    ['git_version', 'gitVersion'],
    ['default_worktree_before_flatten_hook_path', 'defaultWorktreeBeforeFlattenHookPath'],
  ])('%s -> %s', (command, operation) => {
    expect(operationNameOf(command)).toBe(operation)
  })

  it('offers one operation for every command', () => {
    expect(commandTable).toHaveLength(149)
    for (const entry of commandTable) expect(typeof (api as unknown as Record<string, unknown>)[operationNameOf(entry.name)]).toBe('function')
  })
})

describe('answers', () => {
  it('builds the argument object from positional parameters, absent ones as null', async () => {
    invoke.mockResolvedValue([])
    await api.commitHistory('/r', null, 50, 0)
    expect(invoke).toHaveBeenLastCalledWith('commit_history', { root: '/r', revision: null, limit: 50, skip: 0 })
    await api.appVersion()
    expect(invoke).toHaveBeenLastCalledWith('app_version', {})
  })

  it('turns a backend error text into a thrown Error with that message', async () => {
    invoke.mockRejectedValue('fatal: not a git repository\n\ngit status')
    await expect(api.repositorySnapshot('/r')).rejects.toThrow(new Error('fatal: not a git repository\n\ngit status'))
  })

  it('passes a script Error through unchanged', async () => {
    const failure = new TypeError('bridge broke')
    invoke.mockRejectedValue(failure)
    await expect(api.fetch('/r')).rejects.toBe(failure)
  })

  it('returns a plain command value as it is and lets its rejection propagate unwrapped', async () => {
    invoke.mockResolvedValue({ leading: 92, trailing: 0, menuBar: true })
    await expect(api.windowChrome()).resolves.toEqual({ leading: 92, trailing: 0, menuBar: true })
    const reason = { message: 'missing field `url`' }
    invoke.mockRejectedValue(reason)
    await expect(api.folderNameForUrl('x')).rejects.toBe(reason)
  })
})

describe('sample workspace', () => {
  const sample = {
    showing: () => true,
    roots: () => ['/sample/app'],
    answer: (command: string, args: Record<string, unknown>) =>
      command === 'stashes' ? [{ index: 0, message: 'canned' }] : command === 'pending_work' ? { got: args } : undefined,
  }

  it('answers canned data, empties sample roots and asks the backend otherwise', async () => {
    setSampleWorkspace(sample)
    invoke.mockResolvedValue('backend')
    await expect(api.stashes('/sample/app')).resolves.toEqual([{ index: 0, message: 'canned' }])
    await expect(api.tags('/sample/app')).resolves.toEqual([])
    await expect(api.pendingWork(['/elsewhere'])).resolves.toEqual({ got: { roots: ['/elsewhere'] } })
    await expect(api.repositoryOwners(['/x', '/sample/app'])).resolves.toEqual([])
    expect(invoke).not.toHaveBeenCalled()
    await expect(api.tags('/real')).resolves.toBe('backend')
  })
})

describe('a primed call', () => {
  it('is answered once, to the first identical call, and not after its while', async () => {
    vi.useFakeTimers()
    try {
      invoke.mockResolvedValueOnce({ branch: 'early' }).mockResolvedValue({ branch: 'asked' })
      prime('repository_snapshot', ['/r'])
      expect(invoke).toHaveBeenCalledTimes(1)
      expect(await api.repositorySnapshot('/other')).toEqual({ branch: 'asked' }) // other arguments ask again
      expect(await api.repositorySnapshot('/r')).toEqual({ branch: 'early' })
      expect(await api.repositorySnapshot('/r')).toEqual({ branch: 'asked' })
      expect(invoke).toHaveBeenCalledTimes(3)

      prime('repository_snapshot', ['/r'])
      vi.advanceTimersByTime(6000)
      expect(await api.repositorySnapshot('/r')).toEqual({ branch: 'asked' })
      expect(invoke).toHaveBeenCalledTimes(5)
    } finally {
      vi.useRealTimers()
    }
  })

  it('hands its failure to the call that takes it', async () => {
    invoke.mockRejectedValueOnce('could not run git')
    prime('repository_snapshot', ['/r'])
    await expect(api.repositorySnapshot('/r')).rejects.toThrow('could not run git')
  })
})
