// The five worktree hooks: where each one's script lives (stored in the repository settings,
// or published as a file in the repository), when the window runs which one with which facts,
// and the hooks other repositories already have, to copy from.
import { ref } from 'vue'
import { api } from '../api'
import type { Flattening, LayoutConversion, Worktree } from '../records'
import { displayName } from '../repositories/names'
import { repositoriesStore } from '../repositories/store'
import { shellStore } from '../shell/shellStore'
import { settingsFor, storedSettings, type RepositorySettings } from '../stores/repositorySettings'
import { lastComponent } from './worktreeText'
import { forgetRun, noFacts, startHook, startSetup, type HookFacts } from './setupRuns'
import { worktreeHooks } from './worktreeShell'

export type HookKind = 'create' | 'setup' | 'beforeFlatten' | 'flatten' | 'remove'
type PathSetting = 'worktreeHookPath' | 'worktreeMoveHookPath' | 'worktreeBeforeFlattenHookPath' | 'worktreeFlattenHookPath' | 'worktreeRemoveHookPath'
type ScriptSetting = 'worktreeCreateScript' | 'worktreeMoveScript' | 'worktreeBeforeFlattenScript' | 'worktreeFlattenScript' | 'worktreeRemoveScript'

export interface HookKindInfo {
  id: HookKind
  pathSetting: PathSetting
  scriptSetting: ScriptSetting
  defaultPath: string
  title: string
  detail: string
  placeholder: string
}

export const hookKinds: readonly HookKindInfo[] = [
  {
    id: 'create', pathSetting: 'worktreeHookPath', scriptSetting: 'worktreeCreateScript',
    defaultPath: '.velmor/hooks/post-worktree-create', title: 'After a worktree is created',
    detail: 'Runs in the new worktree with bash, once git has made it. $VELMOR_BRANCH, $VELMOR_WORKTREE and $VELMOR_REPOSITORY say what it is working on.',
    placeholder: '# Whatever a fresh checkout needs before it can run:\n# dependencies installed, an environment file, a port of its own.',
  },
  {
    id: 'setup', pathSetting: 'worktreeMoveHookPath', scriptSetting: 'worktreeMoveScript',
    defaultPath: '.velmor/hooks/post-worktrees-setup', title: 'After the repository is set up for worktrees',
    detail: 'Runs once, in the worktrees folder that has just appeared, so anything about that folder can be said without naming it. Nothing needs installing — every checkout brought its files with it. $VELMOR_HOME is that folder and $VELMOR_MOVED lists what moved, an old and a new path to a line.',
    placeholder: '# Nothing to install — the files came with it.\n# What needs telling that this folder now holds the checkouts?',
  },
  {
    id: 'beforeFlatten', pathSetting: 'worktreeBeforeFlattenHookPath', scriptSetting: 'worktreeBeforeFlattenScript',
    defaultPath: '.velmor/hooks/pre-worktrees-flatten', title: 'Before the repository is flattened',
    detail: 'Runs once, in the worktrees folder while it is still there and still full, which is the last moment anything can be said about it. $VELMOR_HOME is that folder and $VELMOR_MOVED lists what is about to move or go.',
    placeholder: '# The last moment this folder exists.\n# Whatever was told about it should be untold here.',
  },
  {
    id: 'flatten', pathSetting: 'worktreeFlattenHookPath', scriptSetting: 'worktreeFlattenScript',
    defaultPath: '.velmor/hooks/post-worktrees-flatten', title: 'After the repository is flattened',
    detail: 'Runs once, in the ordinary clone the repository has become. $VELMOR_PREVIOUS is where that checkout used to be, $VELMOR_HOME the worktrees folder that has gone, and $VELMOR_MOVED what moved or went.',
    placeholder: '# One checkout again, at the top level.\n# What needs telling where it is now?',
  },
  {
    id: 'remove', pathSetting: 'worktreeRemoveHookPath', scriptSetting: 'worktreeRemoveScript',
    defaultPath: '.velmor/hooks/pre-worktree-remove', title: 'Before a worktree is removed',
    detail: 'Runs in the worktree while it is still there, so it can give back whatever it was given. $VELMOR_BRANCH, $VELMOR_WORKTREE and $VELMOR_REPOSITORY say what it is working on.',
    placeholder: '# Whatever this worktree claimed, handed back.\n# A command that refuses when there is nothing to undo can say so with `|| true`.',
  },
]

export const kindInfo = (id: HookKind): HookKindInfo => hookKinds.find((kind) => kind.id === id)!

/** Whether the Worktrees tab shows the hook editor in place of its contents. */
export const hookEditorShown = ref(false)

/** The published file's text, or null when it cannot be read. */
export async function publishedText(root: string, path: string): Promise<string | null> {
  if (!path) return null
  try {
    const text: unknown = await api.publishedWorktreeHook(root, path)
    return typeof text === 'string' ? text : null
  } catch {
    return null
  }
}

/** Runs one of the four layout and removal hooks, from the stored settings without defaults. */
export async function runHook(kind: HookKind, root: string, worktree: string, branch: string, facts: HookFacts): Promise<void> {
  const info = kindInfo(kind)
  const stored: Partial<RepositorySettings> = storedSettings(root) ?? {}
  const script = stored[info.scriptSetting] ?? ''
  const path = stored[info.pathSetting] ?? ''
  const published = path ? await publishedText(root, path) : null
  if (script.trim() === '' && published === null) return
  await startHook(root, worktree, branch, script, published !== null ? path : null, facts)
}

/** The create hook, after a worktree was made: any non-empty stored script runs. */
export async function runCreateHook(root: string, worktree: string, branch: string): Promise<void> {
  const settings = settingsFor(root)
  const path = settings.worktreeHookPath
  const published = path ? await publishedText(root, path) : null
  if (settings.worktreeCreateScript === '' && !published) return
  await startHook(root, worktree, branch, settings.worktreeCreateScript, published ? path : null, noFacts())
}

/** "old<TAB>new" for the first checkout, then the path of every other one. */
export function movedList(plan: Flattening): string {
  return [`${plan.from}\t${plan.to}`, ...plan.others.map((other) => other.path)].join('\n')
}

const parentOf = (path: string) => path.replace(/\/+$/, '').replace(/\/[^/]*$/, '')

// One hook source: another repository's hook of one kind.
export interface HookSource { root: string; name: string; path: string; script: string }

/** The repository a root belongs to: the part before "/worktrees/" for a checkout of the layout. */
export function identityOf(root: string): string {
  const at = root.indexOf('/worktrees/')
  return at >= 0 ? root.slice(0, at) : root
}

/** The hooks of one kind that the other repositories in the list have, sorted by name. */
export async function hookSources(currentRoot: string, kind: HookKind): Promise<HookSource[]> {
  const info = kindInfo(kind)
  const groups = new Map<string, string[]>()
  for (const root of repositoriesStore.roots.value) {
    const identity = identityOf(root)
    if (identity === identityOf(currentRoot)) continue
    groups.set(identity, [...(groups.get(identity) ?? []), root])
  }
  const sources: HookSource[] = []
  for (const [identity, roots] of groups) {
    for (const root of roots) {
      const settings = settingsFor(root)
      const path = settings[info.pathSetting] || info.defaultPath
      const text = await publishedText(root, path)
      const script = settings[info.scriptSetting]
      if (text !== null) {
        sources.push({ root, name: displayName(identity), path, script })
        break
      }
      if (script.trim() !== '') {
        sources.push({ root, name: displayName(identity), path: '', script })
        break
      }
    }
  }
  return sources.sort((a, b) => a.name.localeCompare(b.name))
}

/** A source's script for a kind: its published file's text, else its stored script. */
export async function sourceScript(source: HookSource): Promise<string> {
  if (source.path) {
    const text = await publishedText(source.root, source.path)
    if (text !== null) return text
  }
  return source.script
}

/** Puts the hooks and setup runs into the window's worktree flows. */
export function installWorktreeHooks(currentRoot: () => string): void {
  worktreeHooks.beforeRemoving = async (tree: Worktree) => {
    const name = lastComponent(tree.path)
    await runHook('remove', currentRoot(), tree.path, tree.branch ?? '', {
      ...noFacts(), previous: tree.path, url: name ? `https://${name}.test` : null,
    })
  }
  worktreeHooks.beforeFlattening = async (plan: Flattening) => {
    const home = parentOf(plan.from)
    await runHook('beforeFlatten', plan.to, home, plan.branch, {
      ...noFacts(), previous: plan.from, home, moved: movedList(plan),
    })
  }
  worktreeHooks.created = (path: string, branch: string) => void runCreateHook(currentRoot(), path, branch)
  worktreeHooks.converted = (conversion: LayoutConversion) => {
    const root = currentRoot()
    const rootMoved = [conversion.main, ...conversion.strays].some((move) => move.from === root || move.to === root)
    const hookRoot = rootMoved ? conversion.main.to : root
    void (async () => {
      for (const move of [conversion.main, ...conversion.strays]) {
        await runHook('setup', hookRoot, move.to, move.branch, { ...noFacts(), previous: move.from, url: `https://${move.name}.test` })
      }
    })()
  }
  worktreeHooks.flattened = (plan: Flattening) => {
    void runHook('flatten', plan.to, plan.to, plan.branch, {
      ...noFacts(), previous: plan.from, home: `${plan.to}/worktrees`, moved: movedList(plan),
    })
  }
  // The command makes the worktree itself; the lists are read again once it has ended.
  worktreeHooks.setUp = (branch: string, command: string) =>
    void startSetup(currentRoot(), branch, command).then(() => shellStore.refresh())
  worktreeHooks.forgetRuns = (ids: string[]) => forgetRun(...ids)
}
