// The forge of the current repository (GitHub, GitLab or none known), the user's own choices of
// forge per host, and which forge tools are installed.
import { ref } from 'vue'
import { api } from '../api'
import type { Forge, ForgeReport, ForgeTools } from '../records'
import { keys, readJson, writeJson } from '../stores/storage'

const none: ForgeReport = {
  forge: 'unknown', name: 'the forge', host: null, reason: 'unclaimed', changeNoun: 'change', changeSigil: '#',
  needsAuthentication: false,
}

function storedHosts(): Record<string, Forge> {
  const value = readJson(keys.forges)
  return typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Record<string, Forge>) : {}
}

const hosts = ref<Record<string, Forge>>(storedHosts())
const report = ref<ForgeReport>(none)
const tools = ref<ForgeTools | null>(null)

/** Reads the host map again from storage, after something put an older one back. */
function reread(): void {
  hosts.value = storedHosts()
}

function remember(host: string, forge: Forge): void {
  hosts.value = { ...hosts.value, [host]: forge }
  writeJson(keys.forges, hosts.value)
}

function forget(host: string): void {
  const next = { ...hosts.value }
  delete next[host]
  hosts.value = next
  writeJson(keys.forges, next)
}

async function forgeFor(root: string): Promise<ForgeReport> {
  const first = await api.forgeForRepository(root, null)
  if (!first.host) return first
  const chosen = hosts.value[first.host]
  if (chosen && chosen !== 'unknown') return api.forgeForRepository(root, chosen)
  if (first.forge !== 'unknown') remember(first.host, first.forge)
  return first
}

/** Sets the current report for a root (none for no root); answers it. A failure gives none. */
async function resolve(root: string | null): Promise<ForgeReport> {
  if (!root) {
    report.value = none
    return none
  }
  try {
    const answer = await forgeFor(root)
    report.value = answer
    return answer
  } catch {
    report.value = none
    return none
  }
}

let reading: Promise<void> | null = null
function readTools(): Promise<void> {
  reading ??= api.forgeTools().then((answer) => {
    tools.value = answer
  }, () => {})
  return reading
}

export const forgeStore = { report, tools, hosts, forgeFor, resolve, readTools, remember, forget, reread, none }
