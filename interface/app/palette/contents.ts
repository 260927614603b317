// What the command palette offers for a query: repositories, views and menu actions ranked by
// match and recency, with the groups ordered the same way, and what is hidden as a weak match.
import type { MenuAction } from '../records'
import { displayName, homeRelative } from '../repositories/names'
import { rankGroup, visibleFloor } from './ranking'

export type Filter = 'all' | 'repositories' | 'views' | 'actions' | 'files' | 'history'
export const filters: readonly Filter[] = ['all', 'repositories', 'views', 'actions', 'files', 'history']
export const filterLabels: Record<Filter, string> = {
  all: 'All', repositories: 'Repositories', views: 'Go to', actions: 'Actions', files: 'In the files',
  history: 'In the history',
}

/** A place the shell can show ("Go to"). */
export interface PaletteView {
  label: string
  hint: string
  shortcut: string | null
  command: string
}

export interface PaletteItem {
  key: string
  pickId: string
  label: string
  detail: string
  shortcut: string | null
  /** Words matched besides the label and detail, never shown. */
  words: string
  kind: 'repository' | 'view' | 'action'
  /** The root, the view's command or the menu id. */
  value: string
}

export type GroupKind = 'repositories' | 'views' | 'actions'

export interface PaletteGroup {
  kind: GroupKind
  heading: string
  items: PaletteItem[]
}

/** Extra words each action matches on. */
export const actionWords: Record<string, string> = {
  reflog: 'reflog undo recover lost commits reset rebase went wrong',
  'close-file': 'close tab editor deselect nothing selected',
  'toggle-theme': 'dark mode light appearance colour color',
  'close-window': 'quit this window',
  find: 'search grep pickaxe',
  prune: 'delete remove old branches tidy',
  blame: 'annotate who wrote this line',
  'switch-branch': 'checkout change branch',
  'new-branch': 'create branch',
  'new-worktree': 'add worktree checkout another branch somewhere else',
  about: 'version which version am i running',
  shortcuts: 'keyboard keys rebind bindings accelerators',
  'add-repository': 'open repository folder',
  'clone-repository': 'clone repository from url',
  'create-repository': 'new repository init',
  'commit-and-push': 'publish',
  'pull-in': 'merge another branch into this one',
  sync: 'pull and push',
  stashes: 'stash shelve put aside',
  remotes: 'origin upstream url',
  tags: 'release version',
  settings: 'preferences options',
  'repository-settings': 'preferences options for this repository',
  'open-in-terminal': 'shell console iterm',
  'toggle-sidebar': 'hide show repositories',
  'check-for-updates': 'upgrade new version',
  'continue-operation': 'resume rebase merge carry on',
  'abort-operation': 'cancel stop rebase merge',
}

const hiddenActions = new Set(['reload', 'devtools', 'command-palette'])

export function buildItems(options: {
  actions: readonly MenuAction[]
  views: readonly PaletteView[]
  unavailable: readonly string[]
  roots: readonly string[]
  home: string
}): Record<GroupKind, PaletteItem[]> {
  const viewCommands = new Set(options.views.map((v) => v.command))
  const unavailable = new Set(options.unavailable)
  const repositories = options.roots.map<PaletteItem>((root) => ({
    key: `repo:${root}`, pickId: `repo:${root}`, label: displayName(root), detail: homeRelative(root, options.home),
    shortcut: null, words: `${root} switch repository open project`, kind: 'repository', value: root,
  }))
  const views = options.views.map<PaletteItem>((view) => ({
    key: `view:${view.command}`, pickId: view.command, label: view.label, detail: view.hint, shortcut: view.shortcut,
    words: '', kind: 'view', value: view.command,
  }))
  const actions = options.actions
    .filter((a) => !hiddenActions.has(a.id) && !viewCommands.has(a.id) && !unavailable.has(a.id))
    .map<PaletteItem>((action) => ({
      key: `action:${action.id}`, pickId: action.id, label: action.label, detail: '', shortcut: action.shortcut,
      words: actionWords[action.id] ?? '', kind: 'action', value: action.id,
    }))
  return { repositories, views, actions }
}

const headings: Record<GroupKind, string> = { repositories: 'Repositories', views: 'Go to', actions: 'Actions' }

function matchText(item: PaletteItem): string {
  return [item.label, item.detail, item.words].filter((t) => t !== '').join(' ')
}

/** The visible groups, in order, for a query and filter. */
export function arrange(items: Record<GroupKind, PaletteItem[]>, query: string, filter: Filter,
  now: number = Date.now()): PaletteGroup[] {
  const kinds: GroupKind[] = ['repositories', 'views', 'actions']
  const shown = kinds.filter((kind) => filter === 'all' || filter === kind)
  if (query.trim() === '') {
    return shown.map((kind) => ({ kind, heading: headings[kind], items: items[kind] })).filter((g) => g.items.length > 0)
  }
  const ranked = shown.map((kind) => ({ kind, list: rankGroup(items[kind], matchText, (i) => i.pickId, query, now) }))
  const floor = visibleFloor(ranked.flatMap((g) => g.list.map((r) => r.score)))
  return ranked
    .map(({ kind, list }, index) => ({ kind, index, visible: list.filter((r) => r.score >= floor) }))
    .filter((g) => g.visible.length > 0)
    .map((g) => ({
      ...g,
      best: Math.max(...g.visible.map((r) => r.recency)),
      top: Math.max(...g.visible.map((r) => r.score)),
    }))
    .sort((a, b) => b.best - a.best || b.top - a.top || a.index - b.index)
    .map((g) => ({ kind: g.kind, heading: headings[g.kind], items: g.visible.map((r) => r.item) }))
}
