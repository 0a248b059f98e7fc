// The AI providers and the model catalogue offered on the profile page.
import type { ProviderId } from "./profile-bridge";

export interface ProviderInfo {
  id: ProviderId;
  name: string;
  tab: string;
  placeholder: string;
  keysPage: string;
}

export const openai: ProviderInfo = {
  id: "openai",
  name: "OpenAI",
  tab: "OpenAI",
  placeholder: "sk-...",
  keysPage: "https://platform.openai.com/api-keys",
};

export const providers: ProviderInfo[] = [
  openai,
  { id: "google", name: "Google Gemini", tab: "Gemini", placeholder: "AIza...", keysPage: "https://aistudio.google.com/app/apikey" },
  {
    id: "anthropic",
    name: "Anthropic Claude",
    tab: "Claude",
    placeholder: "sk-ant-...",
    keysPage: "https://console.anthropic.com/settings/keys",
  },
];

export interface ModelInfo {
  key: string;
  provider: ProviderId;
  name: string;
  description: string;
  inputPrice: number;
  context: number;
  vision: boolean;
  badge?: string;
}

export const defaultModel: ModelInfo = { key: "gpt-4-turbo", provider: "openai", name: "GPT-4 Turbo", description: "Most capable model, best for complex tasks", inputPrice: 0.01, context: 128000, vision: false };

export const models: ModelInfo[] = [
  defaultModel,
  { key: "gpt-3.5-turbo", provider: "openai", name: "GPT-3.5 Turbo", description: "Fast and economical, good for simple tasks", inputPrice: 0.0005, context: 16385, vision: false, badge: "Économique" },
  { key: "gpt-4o", provider: "openai", name: "GPT-4o", description: "Multimodal model with vision support", inputPrice: 0.005, context: 128000, vision: true },
  { key: "claude-3-opus", provider: "anthropic", name: "Claude 3 Opus", description: "Most powerful model, excellent for complex reasoning", inputPrice: 0.015, context: 200000, vision: true, badge: "Premium" },
  { key: "claude-3-sonnet", provider: "anthropic", name: "Claude 3 Sonnet", description: "Balanced performance and cost, great for most tasks", inputPrice: 0.003, context: 200000, vision: true, badge: "Recommandé" },
  { key: "claude-3-haiku", provider: "anthropic", name: "Claude 3 Haiku", description: "Fastest and most economical, perfect for simple tasks", inputPrice: 0.00025, context: 200000, vision: true, badge: "Rapide" },
  { key: "gemini-pro", provider: "google", name: "Gemini Pro", description: "Google's advanced model, competitive pricing", inputPrice: 0.000125, context: 32768, vision: false, badge: "Très abordable" },
  { key: "gemini-flash", provider: "google", name: "Gemini 1.5 Flash", description: "Fastest and cheapest, optimized for high-frequency tasks", inputPrice: 0.000075, context: 1000000, vision: true, badge: "Le moins cher" },
];

/** "$0.0100/1K": four decimals, six for the Gemini models. */
export function priceBadge(model: ModelInfo): string {
  return `$${model.inputPrice.toFixed(model.provider === "google" ? 6 : 4)}/1K`;
}

export const modelGroups: { label: string; provider: ProviderId }[] = [
  { label: "OpenAI", provider: "openai" },
  { label: "Anthropic Claude", provider: "anthropic" },
  { label: "Google Gemini", provider: "google" },
];
