// Typed wrappers of the auth client's commands (group "auth") and of the platform helpers.
// The session itself lives in the core; pages only see its public form (no tokens).
import { invoke, listen } from "./bridge";
import { expectObject, isObject, optionalString, type Obj } from "./check";

export interface AuthUser {
  id: string;
  email: string | null;
  email_confirmed_at: string | null;
}

export interface AuthSession {
  user: AuthUser | null;
  expires_at: number | null;
}

export interface AuthError {
  message: string;
  code: string | null;
  status: number | null;
}

export interface AuthReply<T> {
  data: T;
  error: AuthError | null;
}

export type AuthEvent = "SIGNED_IN" | "SIGNED_OUT" | "TOKEN_REFRESHED" | "USER_UPDATED" | (string & {});

function toUser(value: unknown): AuthUser | null {
  if (!isObject(value) || typeof value.id !== "string") return null;
  return { id: value.id, email: optionalString(value.email), email_confirmed_at: optionalString(value.email_confirmed_at) };
}

function toSession(value: unknown): AuthSession | null {
  if (!isObject(value)) return null;
  return { user: toUser(value.user), expires_at: typeof value.expires_at === "number" ? value.expires_at : null };
}

function toError(value: unknown): AuthError | null {
  if (!isObject(value)) return null;
  return {
    message: typeof value.message === "string" ? value.message : "Unknown error",
    code: optionalString(value.code),
    status: typeof value.status === "number" ? value.status : null,
  };
}

async function call(command: string, args: Obj = {}): Promise<{ data: Obj; error: AuthError | null }> {
  const reply = expectObject(await invoke(`plugin:auth|${command}`, args), command);
  return { data: isObject(reply.data) ? reply.data : {}, error: toError(reply.error) };
}

type UserAndSession = { user: AuthUser | null; session: AuthSession | null };

async function userAndSession(command: string, args: Obj): Promise<AuthReply<UserAndSession>> {
  const { data, error } = await call(command, args);
  return { data: { user: toUser(data.user), session: toSession(data.session) }, error };
}

export function signUp(email: string, password: string, emailRedirectTo: string): Promise<AuthReply<UserAndSession>> {
  return userAndSession("signUp", { email, password, options: { emailRedirectTo } });
}

export function signInWithPassword(email: string, password: string): Promise<AuthReply<UserAndSession>> {
  return userAndSession("signInWithPassword", { email, password });
}

export function exchangeCodeForSession(code: string): Promise<AuthReply<UserAndSession>> {
  return userAndSession("exchangeCodeForSession", { code });
}

export async function signOut(): Promise<{ error: AuthError | null }> {
  const { error } = await call("signOut");
  return { error };
}

export async function getUser(): Promise<AuthReply<{ user: AuthUser | null }>> {
  const { data, error } = await call("getUser");
  return { data: { user: toUser(data.user) }, error };
}

export async function getSession(): Promise<AuthReply<{ session: AuthSession | null }>> {
  const { data, error } = await call("getSession");
  return { data: { session: toSession(data.session) }, error };
}

export async function resend(type: "signup", email: string, emailRedirectTo: string): Promise<{ error: AuthError | null }> {
  const { error } = await call("resend", { type, email, options: { emailRedirectTo } });
  return { error };
}

/** Subscribes to auth state changes; resolves to the function that cancels the subscription. */
export function onAuthStateChange(handler: (event: AuthEvent, session: AuthSession | null) => void): Promise<() => void> {
  return listen<unknown>("auth:state", (payload) => {
    if (!isObject(payload) || typeof payload.event !== "string") return;
    handler(payload.event, toSession(payload.session));
  });
}
