// Typed wrappers of the profile commands (group "profile"). The core does the work against the
// backend; these only name the calls and check the shape of what comes back.
import { invoke } from "@/lib/bridge";
import { isObject } from "@/lib/check";

export interface Preferences {
  theme: string;
  language: "fr" | "en";
  ai_suggestions: boolean;
  notifications: { email: boolean; push: boolean; task_reminders: boolean; weekly_summary: boolean };
  display: { compact_mode: boolean; show_completed: boolean; default_view: "dashboard" | "tasks" | "notes" };
  [key: string]: unknown;
}

export interface Overview {
  user: { id: string; email: string | null; email_confirmed_at: string | null; created_at: string | null };
  taskCount: number;
  noteCount: number;
}

export interface DeviceInfo {
  device_name: string;
  device_type: string;
  browser: string;
  os: string;
}

export interface Activity {
  id: string;
  activity_type: string;
  description: string | null;
  metadata: Record<string, unknown> | null;
  ip_address: string | null;
  user_agent: string | null;
  is_suspicious: boolean;
  created_at: string;
  device?: DeviceInfo;
}

export interface SignIn {
  id: string;
  status: "success" | "failed";
  failure_reason: string | null;
  ip_address: string | null;
  device_name: string | null;
  device_type: string | null;
  browser: string | null;
  os: string | null;
  is_suspicious: boolean;
  created_at: string;
}

export interface SecurityEvent {
  id: string;
  event_type: string;
  description: string | null;
  severity: string;
  ip_address: string | null;
  created_at: string;
}

export interface AuditEntry {
  id: string;
  action: string;
  entity_type: string;
  entity_id: string | null;
  changed_fields: string[] | null;
  created_at: string;
  device?: DeviceInfo;
}

export interface SecurityOverview {
  suspicious: Activity[];
  loginCount: number;
  suspiciousLoginCount: number;
  lastLogin: Activity | null;
  signIns: SignIn[];
  securityEvents: SecurityEvent[];
  auditTrail: AuditEntry[];
}

export type ProviderId = "openai" | "google" | "anthropic";

export interface AiSettings {
  credits: number;
  keys: Record<ProviderId, boolean>;
  model: string;
  fallback: boolean;
}

export interface ExportFile {
  name: string;
  mediaType: string;
  text: string;
}

function list<T>(value: unknown): T[] {
  return Array.isArray(value) ? (value.filter(isObject) as T[]) : [];
}

export const profileClient = {
  overview: () => invoke<Overview>("plugin:profile|overview"),
  loadPreferences: () => invoke<{ preferences: Preferences; failed: boolean }>("plugin:profile|loadPreferences"),
  savePreferences: (preferences: Preferences) => invoke<Preferences>("plugin:profile|savePreferences", { preferences }),
  changePassword: (currentPassword: string, newPassword: string) =>
    invoke<null>("plugin:profile|changePassword", { currentPassword, newPassword }),
  async securityOverview(): Promise<SecurityOverview> {
    const s = await invoke<unknown>("plugin:profile|securityOverview");
    const o = isObject(s) ? s : {};
    return {
      suspicious: list<Activity>(o.suspicious),
      loginCount: typeof o.loginCount === "number" ? o.loginCount : 0,
      suspiciousLoginCount: typeof o.suspiciousLoginCount === "number" ? o.suspiciousLoginCount : 0,
      lastLogin: isObject(o.lastLogin) ? (o.lastLogin as unknown as Activity) : null,
      signIns: list<SignIn>(o.signIns),
      securityEvents: list<SecurityEvent>(o.securityEvents),
      auditTrail: list<AuditEntry>(o.auditTrail),
    };
  },
  async activityHistory(limit: number): Promise<Activity[]> {
    return list<Activity>(await invoke<unknown>("plugin:profile|activityHistory", { limit }));
  },
  aiSettings: () => invoke<AiSettings>("plugin:profile|aiSettings"),
  setApiKey: (provider: ProviderId, key: string) => invoke<null>("plugin:profile|setApiKey", { provider, key }),
  removeApiKey: (provider: ProviderId) => invoke<null>("plugin:profile|removeApiKey", { provider }),
  saveModelPreferences: (model: string, fallback: boolean) =>
    invoke<null>("plugin:profile|saveModelPreferences", { model, fallback }),
  async exportData(format: "json" | "csv"): Promise<ExportFile[]> {
    return list<ExportFile>(await invoke<unknown>("plugin:profile|exportData", { format }));
  },
  deleteAccount: (confirmation: string) => invoke<unknown>("plugin:profile|deleteAccount", { confirmation }),
};
