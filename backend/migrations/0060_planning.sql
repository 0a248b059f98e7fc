-- Boards and their columns, time blocks, reminders and Pomodoro sessions.
CREATE TABLE IF NOT EXISTS public.boards (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  user_id uuid NOT NULL REFERENCES auth.users (id) ON DELETE CASCADE,
  title text NOT NULL DEFAULT 'Untitled Board',
  description text,
  color text NOT NULL DEFAULT '#6366f1',
  is_default boolean NOT NULL DEFAULT false,
  template_type text CHECK (template_type IS NULL OR template_type IN ('scrum', 'kanban', 'custom')),
  version integer NOT NULL DEFAULT 1,
  created_at timestamptz NOT NULL DEFAULT now(),
  updated_at timestamptz NOT NULL DEFAULT now(),
  deleted_at timestamptz
);
CREATE INDEX IF NOT EXISTS boards_user_idx ON public.boards (user_id, is_default);
SELECT brindle_internal.own_rows('public.boards');
SELECT brindle_internal.fill_nulls_on('public.boards');

CREATE TABLE IF NOT EXISTS public.board_columns (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  board_id uuid NOT NULL,
  user_id uuid NOT NULL REFERENCES auth.users (id) ON DELETE CASCADE,
  title text NOT NULL DEFAULT 'Untitled Column',
  position integer NOT NULL DEFAULT 0,
  color text NOT NULL DEFAULT '#6366f1',
  wip_limit integer CHECK (wip_limit IS NULL OR wip_limit > 0),
  is_done_column boolean NOT NULL DEFAULT false,
  version integer NOT NULL DEFAULT 1,
  created_at timestamptz NOT NULL DEFAULT now(),
  updated_at timestamptz NOT NULL DEFAULT now(),
  deleted_at timestamptz
);
CREATE INDEX IF NOT EXISTS board_columns_board_idx ON public.board_columns (board_id, position);
SELECT brindle_internal.own_rows('public.board_columns');
SELECT brindle_internal.fill_nulls_on('public.board_columns');

CREATE TABLE IF NOT EXISTS public.timeblocks (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  user_id uuid NOT NULL REFERENCES auth.users (id) ON DELETE CASCADE,
  title text NOT NULL CHECK (char_length(title) BETWEEN 1 AND 200),
  description text CHECK (description IS NULL OR char_length(description) <= 1000),
  start_time timestamptz NOT NULL,
  end_time timestamptz NOT NULL,
  color text NOT NULL DEFAULT '#3b82f6',
  task_id uuid,
  is_locked boolean NOT NULL DEFAULT false,
  is_recurring boolean NOT NULL DEFAULT false,
  recurrence_rule text,
  recurrence_end_date timestamptz,
  recurrence_exceptions jsonb,
  version integer NOT NULL DEFAULT 1,
  created_at timestamptz NOT NULL DEFAULT now(),
  updated_at timestamptz NOT NULL DEFAULT now(),
  deleted_at timestamptz,
  CHECK (end_time > start_time)
);
CREATE INDEX IF NOT EXISTS timeblocks_user_start_idx ON public.timeblocks (user_id, start_time);
CREATE INDEX IF NOT EXISTS timeblocks_task_idx ON public.timeblocks (user_id, task_id);
SELECT brindle_internal.own_rows('public.timeblocks');
SELECT brindle_internal.fill_nulls_on('public.timeblocks');

CREATE TABLE IF NOT EXISTS public.reminders (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  user_id uuid NOT NULL REFERENCES auth.users (id) ON DELETE CASCADE,
  task_id uuid NOT NULL,
  reminder_time timestamptz NOT NULL,
  notification_type text NOT NULL DEFAULT 'browser' CHECK (notification_type IN ('browser', 'email', 'both')),
  is_sent boolean NOT NULL DEFAULT false,
  is_dismissed boolean NOT NULL DEFAULT false,
  created_at timestamptz NOT NULL DEFAULT now(),
  updated_at timestamptz NOT NULL DEFAULT now()
);
CREATE INDEX IF NOT EXISTS reminders_user_time_idx ON public.reminders (user_id, reminder_time);
CREATE INDEX IF NOT EXISTS reminders_task_idx ON public.reminders (task_id, is_dismissed);
SELECT brindle_internal.own_rows('public.reminders');
SELECT brindle_internal.fill_nulls_on('public.reminders');

CREATE TABLE IF NOT EXISTS public.pomodoro_sessions (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  user_id uuid NOT NULL REFERENCES auth.users (id) ON DELETE CASCADE,
  task_id uuid,
  session_type text NOT NULL DEFAULT 'work',
  duration_minutes integer NOT NULL CHECK (duration_minutes >= 0),
  completed_at timestamptz NOT NULL DEFAULT now(),
  was_interrupted boolean NOT NULL DEFAULT false,
  created_at timestamptz NOT NULL DEFAULT now()
);
CREATE INDEX IF NOT EXISTS pomodoro_sessions_user_idx ON public.pomodoro_sessions (user_id, completed_at DESC);
SELECT brindle_internal.own_rows('public.pomodoro_sessions');
SELECT brindle_internal.fill_nulls_on('public.pomodoro_sessions');
