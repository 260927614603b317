// Per-repository settings, filed by repository root under one storage key.
import { reactive, ref } from 'vue'
import type { MergeMethod } from '../records'
import { keys, readJson, writeJson } from './storage'

export interface RepositorySettings {
  defaultBranch: string
  staleAfterDays: number
  usePrefixes: boolean
  reviewMergeMethod: MergeMethod | null
  worktreeCreateCommand: string
  worktreeRemoveCommand: string
  worktreeHookPath: string
  worktreeCreateScript: string
  worktreeMoveHookPath: string
  worktreeMoveScript: string
  worktreeBeforeFlattenHookPath: string
  worktreeBeforeFlattenScript: string
  worktreeFlattenHookPath: string
  worktreeFlattenScript: string
  worktreeRemoveHookPath: string
  worktreeRemoveScript: string
}

export const repositorySettingsDefaults: Readonly<RepositorySettings> = Object.freeze({
  defaultBranch: '',
  staleAfterDays: 90,
  usePrefixes: true,
  reviewMergeMethod: null,
  worktreeCreateCommand: '',
  worktreeRemoveCommand: '',
  worktreeHookPath: '',
  worktreeCreateScript: '',
  worktreeMoveHookPath: '',
  worktreeMoveScript: '',
  worktreeBeforeFlattenHookPath: '',
  worktreeBeforeFlattenScript: '',
  worktreeFlattenHookPath: '',
  worktreeFlattenScript: '',
  worktreeRemoveHookPath: '',
  worktreeRemoveScript: '',
})

type Stored = Record<string, Partial<RepositorySettings>>

function load(): Stored {
  const value = readJson(keys.repositorySettings)
  return value && typeof value === 'object' && !Array.isArray(value) ? (value as Stored) : {}
}

const all = reactive<Stored>(load())
const save = () => writeJson(keys.repositorySettings, all)

// The guided tour's sample roots; its owner fills this while the sample shows.
export const sampleRoots = ref<readonly string[]>([])

export function settingsFor(root: string): RepositorySettings {
  if (sampleRoots.value.includes(root)) {
    return { ...repositorySettingsDefaults, worktreeHookPath: '.velmor/hooks/post-worktree-create' }
  }
  return { ...repositorySettingsDefaults, ...(all[root] ?? {}) }
}

/** The trunk for screens that need a branch name: the configured default branch, else "main". */
export function trunkOf(root: string): string {
  return settingsFor(root).defaultBranch || 'main'
}

export function storedSettings(root: string): Partial<RepositorySettings> | undefined {
  return all[root]
}

export function updateSettings(root: string, changes: Partial<RepositorySettings>): void {
  if (sampleRoots.value.includes(root)) return
  all[root] = { ...settingsFor(root), ...changes }
  save()
}

export function resetSettings(root: string): void {
  if (sampleRoots.value.includes(root)) return
  delete all[root]
  save()
}

/** Re-files a root's record under the root its checkout moved to. */
export function moveSettings(from: string, to: string): void {
  const record = all[from]
  if (!record) return
  all[to] = record
  delete all[from]
  save()
}
